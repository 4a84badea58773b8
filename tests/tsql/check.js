// Parses SQL Server statements with node-sql-parser (TransactSQL).
// Input: a JSON file holding [{ "name": ..., "sql": ... }]. Prints every
// statement that does not parse and exits 1 when there is one.
const fs = require('fs');
const { Parser } = require('node-sql-parser');

const parser = new Parser();
const shapes = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
let failures = 0;
for (const { name, sql } of shapes) {
  try {
    parser.astify(sql, { database: 'TransactSQL' });
  } catch (e) {
    failures++;
    console.log(`FAIL ${name}\n  ${sql}\n  ${String(e.message).split('\n')[0]}`);
  }
}
console.log(`${shapes.length - failures}/${shapes.length} statements parse`);
process.exit(failures ? 1 : 0);
