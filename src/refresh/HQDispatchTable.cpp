// The head-office dispatch table: which refresh handles each head-office type,
// in the order in which a row's type is compared. The engine writes no log line
// of its own for these types and a failed handler ends its row with "2". A type
// whose refresh is not part of the program yet has no entry.
#include "core/TriggerEngine.h"
#include "refresh/SystemRefreshes.h"

namespace core {
namespace {

DispatchEntry Exact(const QString& code, bool (*handler)()) {
  return {{code}, TypeTest::Exact, QString(), u"2"_qs, handler};
}

const DispatchEntry kHQDispatch[] = {
    Exact(u"SYSCOM"_qs, refresh::systs_HQ_SysCompany),
    Exact(u"SYSCCM"_qs, refresh::systs_HQ_SysCodeMaster),
    Exact(u"SYSCRD"_qs, refresh::systs_HQ_SysCardDevices),
    Exact(u"SYSBRN"_qs, refresh::systs_HQ_SysBranch),
    Exact(u"SYSBSH"_qs, refresh::systs_HQ_SysBRShare),
    Exact(u"SYSREP"_qs, refresh::systs_HQ_SysSalesReps),
    Exact(u"SYSTND"_qs, refresh::systs_HQ_SysTender),
    Exact(u"SYSTXT"_qs, refresh::systs_HQ_SysTxTp),
    Exact(u"SYSACP"_qs, refresh::systs_HQ_SysAP),
    Exact(u"SYSPRM"_qs, refresh::systs_HQ_SysParameter),
    Exact(u"SYSDFM"_qs, refresh::systs_HQ_SysDefaultForms),
    Exact(u"SYSMSG"_qs, refresh::systs_HQ_SysMessage),
    Exact(u"SYSPRC"_qs, refresh::systs_HQ_SysPrices),
    Exact(u"USRGRP"_qs, refresh::systs_HQ_SysUserGroup),
    Exact(u"USRGAC"_qs, refresh::systs_HQ_SYSGrpAccess),
    Exact(u"USRGPM"_qs, refresh::systs_HQ_SYSGrpParam),
    Exact(u"POSCAS"_qs, refresh::systs_HQ_POSCashiers),
};

}  // namespace

std::span<const DispatchEntry> HQDispatchTable() { return kHQDispatch; }

}  // namespace core
