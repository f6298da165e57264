// Writes the Unicode 16.0 character classes that the o200k_base pre-tokeniser distinguishes, as
// lines "<class> <first> <last>" (hexadecimal, inclusive), for make_table.cpp.
//
// The reference encoder's regular expressions use the Unicode 16.0 tables (probed: letters added
// in 16.0 split as letters there, letters added in 17.0 do not), so the classes come from the
// Unicode 16.0 data package, not from node's own (newer) ICU tables.
//
// usage: node unicode_classes.mjs <node_modules dir> <output file>
import { writeFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const [nodeModules, output] = process.argv.slice(2);
if (!nodeModules || !output) {
  console.error("usage: node unicode_classes.mjs <node_modules dir> <output file>");
  process.exit(2);
}
const base = path.join(nodeModules, "@unicode", "unicode-16.0.0");

const sources = {
  Lu: "General_Category/Uppercase_Letter",
  Ll: "General_Category/Lowercase_Letter",
  Lt: "General_Category/Titlecase_Letter",
  Lm: "General_Category/Modifier_Letter",
  Lo: "General_Category/Other_Letter",
  M: "General_Category/Mark",
  N: "General_Category/Number",
  WS: "Binary_Property/White_Space",
};

const lines = [];
for (const [name, dir] of Object.entries(sources)) {
  const mod = await import(pathToFileURL(path.join(base, dir, "ranges.mjs")).href);
  for (const r of mod.default) {
    // Ranges are half-open [begin, end).
    lines.push(`${name} ${r.begin.toString(16)} ${(r.end - 1).toString(16)}`);
  }
}
writeFileSync(output, lines.join("\n") + "\n");
