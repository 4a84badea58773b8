// Contract prices and variant and combo promotions as header-with-children
// families. Each family carries its texts exactly as the tills' operators know
// them. See PromotionRefreshes.h and HeaderRefresh.h.
//
// The number is taken from the trigger as each routine has always taken it:
// untrimmed by the add routines and the combo delete, trimmed by the contract
// and variant deletes.
#include "refresh/PromotionRefreshes.h"

#include "refresh/HeaderRefresh.h"

namespace refresh {
namespace {

using core::G;

// The contract number is compared as text (integerNumber false). deleteOrder lists the header
// first and the debtor rows before the detail rows, unlike the order of children; the reloads also
// truncate in deleteOrder.
const HeaderFamily kContracts{
    .headerTable = u"STKCprHdr"_qs,
    .numberColumn = u"CPRNo"_qs,
    .integerNumber = false,
    .children = {{u"STKCprDet"_qs, u"systs_HQ_STKCpr_Write_STKCprDet"_qs},
                 {u"STKCprDeb"_qs, u"systs_HQ_STKCpr_Write_STKCprDeb"_qs},
                 {u"STKCPRGroup"_qs, u"systs_HQ_STKCpr_Write_STKCprGroup"_qs},
                 {u"STKCPRSupplier"_qs, u"systs_HQ_STKCpr_Write_STKCprSupplier"_qs},
                 {u"STKCPRVIPCats"_qs, u"systs_HQ_STKCpr_Write_STKCprVIPCats"_qs}},
    .deleteOrder = {u"STKCprHdr"_qs, u"STKCprDeb"_qs, u"STKCprDet"_qs, u"STKCPRGroup"_qs,
                    u"STKCPRSupplier"_qs, u"STKCPRVIPCats"_qs},
    .readRoutine = u"systs_HQ_STKXAA_Read_SourceData"_qs,
    .startLine = u"Stock Control : Contract Pricing"_qs,
    .writingLine = u"Stock Control : Contract Pricing - Writing Promo: "_qs,
    .doneLine = u"Stock Control : Contract Pricing...DONE"_qs,
    .notFoundLine = u"Stock Control : Contract Promotion NOT FOUND on Server : "_qs,
    .notFoundError = u"Contract Promotion NOT FOUND on Server : "_qs,
};

// This is the only one of the three families that names a header column in headerExcluded. Its
// number is an integer, like the combo family's.
const HeaderFamily kVariantPromotions{
    .headerTable = u"STKVarPromHdr"_qs,
    .numberColumn = u"VarPromNo"_qs,
    .integerNumber = true,
    .headerExcluded = {u"OnlineRange"_qs},
    .children = {{u"STKVarPromDet"_qs, u"systs_HQ_STKVarProm_Write_STKVarPromDet"_qs},
                 {u"STKVarPromDeb"_qs, u"systs_HQ_STKVarProm_Write_STKVarPromDeb"_qs}},
    .deleteOrder = {u"STKVarPromHdr"_qs, u"STKVarPromDet"_qs, u"STKVarPromDeb"_qs},
    .readRoutine = u"systs_HQ_STKVarProm_Read_SourceData"_qs,
    .startLine = u"Processing TILL Refresh: Variant Promotions"_qs,
    .writingLine = u"Processing TILL Refresh: Variant Promotions - Writing : "_qs,
    .doneLine = u"Processing TILL Refresh: Variant Promotions...DONE"_qs,
    .notFoundLine = u"Stock Control : Variant Promotion NOT FOUND on Server : "_qs,
    .notFoundError = u"Variant Promotion NOT FOUND on Server : "_qs,
};

// Combo promotions have a single child table, and their full reload reads the headers in no set
// order.
const HeaderFamily kComboPromotions{
    .headerTable = u"STKComboHdr"_qs,
    .numberColumn = u"ComboNo"_qs,
    .integerNumber = true,
    .children = {{u"STKComboDet"_qs, u"systs_HQ_STKCombo_Full_Write_STKComboDet"_qs}},
    .deleteOrder = {u"STKComboHdr"_qs, u"STKComboDet"_qs},
    .readRoutine = u"systs_HQ_STKCombo_Read_SourceData"_qs,
    .startLine = u"Processing : Combo Promotions"_qs,
    .writingLine = u"Processing : Combo Promotions - Writing : "_qs,
    .doneLine = u"Processing : Combo Promotions...DONE"_qs,
    .notFoundLine = u"Stock Control : Combo Promotion NOT FOUND on Server : "_qs,
    .notFoundError = u"Combo Promotion NOT FOUND on Server : "_qs,
};

// The trigger's DocNo is returned as it stands. Each caller decides whether to trim it, so a trim
// added here would change the combo delete and every add.
QString DocNo() { return G().CurrentHQTrig.DocNo; }

}  // namespace

// Each entry routine runs on the current head-office trigger. Its result and LastError come
// straight from RefreshHeader or DeleteHeader.
bool systs_HQ_STKCpr() { return RefreshHeader(kContracts, DocNo()); }
bool systs_HQ_STKCpr_Delete_Trigger() { return DeleteHeader(kContracts, DocNo().trimmed()); }
bool systs_HQ_STKVarProm() { return RefreshHeader(kVariantPromotions, DocNo()); }
bool systs_HQ_STKVarProm_Delete_Trigger() {
  return DeleteHeader(kVariantPromotions, DocNo().trimmed());
}
bool systs_HQ_STKCombo() { return RefreshHeader(kComboPromotions, DocNo()); }
bool systs_HQ_STKCombo_Delete_Trigger() { return DeleteHeader(kComboPromotions, DocNo()); }

// FamilyReload.family in PromotionReloads indexes this list, as 0 for contracts, 1 for variants
// and 2 for combos. Reordering it would reload one family with another family's texts and order.
const std::vector<const HeaderFamily*>& PromotionFamilies() {
  // The vector is built once, on the first call. It holds the addresses of the namespace-scope
  // families above, which live for the whole program.
  static const std::vector<const HeaderFamily*> families{&kContracts, &kVariantPromotions,
                                                         &kComboPromotions};
  return families;
}

core::DispatchTable PromotionRefreshDispatch() {
  using core::Exact;
  // The entries are built once, on the first call. Each trigger type is matched exactly, so an add
  // type and a delete type never share a routine.
  static const core::DispatchEntry entries[] = {
      Exact({u"STKXAA"_qs}, systs_HQ_STKCpr),
      Exact({u"STKXAD"_qs}, systs_HQ_STKCpr_Delete_Trigger),
      Exact({u"STKVXA"_qs}, systs_HQ_STKVarProm),
      Exact({u"STKVXD"_qs}, systs_HQ_STKVarProm_Delete_Trigger),
      Exact({u"STKCXA"_qs}, systs_HQ_STKCombo),
      Exact({u"STKCXD"_qs}, systs_HQ_STKCombo_Delete_Trigger),
  };
  return entries;
}

}  // namespace refresh
