// Parses SQL Server statements with two independent parsers: node-sql-parser
// (TransactSQL) and sqlparser-rs (MsSql dialect, a WebAssembly build).
// Input: a JSON file holding [{ "name": ..., "sql": ... }]. A statement that a
// parser cannot read fails the check unless it is one of the forms listed
// below for that parser, each with the reason that parser cannot read it (the
// form is valid T-SQL). A listed statement is not let off: the parser must read
// it once the listed form is rewritten into one it knows, so the rest of the
// statement is still checked. Prints each failure, the listed forms met and a
// summary; exits 1 when there is a failure.
const fs = require('fs');
const { Parser } = require('node-sql-parser');
const sqlparserRs = require('@guanmingchiu/sqlparser-ts');

// Forms a parser cannot read: { form: a pattern the statement matches, reason,
// readable: the statement with the form rewritten into one the parser reads }.
const INDEX_OPTIONS =
  ' WITH ( PAD_INDEX = OFF, DROP_EXISTING = OFF, STATISTICS_NORECOMPUTE = OFF, ' +
  'SORT_IN_TEMPDB = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]';
const LISTED = {
  'node-sql-parser': [
    {
      form: /\b(image|sql_variant) NULL\b/,
      reason: 'the image and sql_variant column types are not among its types',
      readable: (sql) => sql.replace(/\b(image|sql_variant) NULL\b/g, 'varbinary(max) NULL'),
    },
    {
      form: / & \d+ = /,
      reason: 'the bitwise AND operator & is not among its operators',
      readable: (sql) => sql.replace(/ & (\d+) = /g, ' + $1 = '),
    },
    {
      form: /\\/,
      reason: 'it reads a backslash inside a literal as an escape, which a T-SQL literal has not',
      readable: (sql) => sql.replace(/\\/g, '_'),
    },
  ],
  'sqlparser-rs': [
    {
      form: /^CREATE NONCLUSTERED INDEX /,
      reason: 'CREATE INDEX takes neither NONCLUSTERED nor SQL Server\'s index options and filegroup',
      readable: (sql) => sql.replace(/^CREATE NONCLUSTERED INDEX /, 'CREATE INDEX ').replace(INDEX_OPTIONS, ''),
    },
    {
      form: /\bDELETE TOP\(\d+\) FROM /,
      reason: 'DELETE takes no TOP (n)',
      readable: (sql) => sql.replace(/\bDELETE TOP\(\d+\) FROM /g, 'DELETE FROM '),
    },
    {
      form: /^ALTER TABLE \S+ ALTER COLUMN \S+ (n?varchar|n?char|int|float)\b/,
      reason: 'ALTER COLUMN takes only SET and DROP forms, not a new type after the name',
      readable: (sql) => sql.replace(/ ALTER COLUMN (\S+) /, ' ALTER COLUMN $1 SET DATA TYPE '),
    },
  ],
};

function firstLine(e) {
  return String((e && e.message) || e).split('\n')[0];
}

(async () => {
  await sqlparserRs.init();
  const nodeParser = new Parser();
  const parsers = {
    'node-sql-parser': (sql) => nodeParser.astify(sql, { database: 'TransactSQL' }),
    'sqlparser-rs': (sql) => sqlparserRs.parse(sql, 'mssql'),
  };
  const statements = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  let failures = 0;
  const met = new Map();  // listed reason -> count
  for (const { name, sql } of statements) {
    for (const [parserName, parse] of Object.entries(parsers)) {
      try {
        parse(sql);
      } catch (e) {
        const listed = LISTED[parserName].filter((l) => l.form.test(sql));
        if (listed.length) {
          const readable = listed.reduce((text, l) => l.readable(text), sql);
          try {
            parse(readable);
            for (const l of listed) {
              const key = `${parserName}: ${l.reason}`;
              met.set(key, (met.get(key) || 0) + 1);
            }
            continue;
          } catch (again) {
            failures++;
            console.log(`FAIL ${parserName} ${name} (read as a listed form)\n  ${readable}\n  ${firstLine(again)}`);
            continue;
          }
        }
        failures++;
        console.log(`FAIL ${parserName} ${name}\n  ${sql}\n  ${firstLine(e)}`);
      }
    }
  }
  for (const [reason, count] of met) console.log(`listed (${count}) ${reason}`);
  console.log(`${statements.length} statements, ${failures} failures`);
  process.exit(failures ? 1 : 0);
})().catch((e) => {
  console.log(`check did not run: ${firstLine(e)}`);
  process.exit(2);
});
