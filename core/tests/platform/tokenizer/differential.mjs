// Differential test of the o200k_base tokenizer: the reference encoder (npm `tiktoken`, its
// WASM build) and our tokenizer (through vantrel_tokcount) encode the same documents with every
// special token allowed; the token counts and a checksum of the ids must be equal for every one.
//
// usage: node differential.mjs --cli <vantrel_tokcount> --node-modules <dir> --repo <dir>
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";

import {
  HAND_PICKED,
  codePointSweepDocs,
  longRunDocs,
  multilingualText,
  randomDocs,
  repoDocs,
  systemDocs,
} from "./corpus.mjs";

const args = Object.fromEntries(
  process.argv.slice(2).reduce((acc, a, i, all) => (a.startsWith("--") ? [...acc, [a.slice(2), all[i + 1]]] : acc), []),
);
for (const k of ["cli", "node-modules", "repo"]) {
  if (!args[k]) {
    console.error("usage: node differential.mjs --cli <vantrel_tokcount> --node-modules <dir> --repo <dir>");
    process.exit(2);
  }
}

const require = createRequire(path.join(path.resolve(args["node-modules"]), "noop.js"));
const { get_encoding } = require("tiktoken");
const enc = get_encoding("o200k_base");

function checksum(ids) {
  let h = 2166136261;
  for (const id of ids) {
    for (let k = 0; k < 4; ++k) h = Math.imul(h ^ ((id >>> (8 * k)) & 0xff), 16777619) >>> 0;
  }
  return h >>> 0;
}

const groups = [
  ["hand-picked", HAND_PICKED.map((text, i) => ({ name: `hand-picked #${i}`, text }))],
  ["multilingual text", [{ name: "multilingual text (300 KB)", text: multilingualText(300_000) }]],
  ["random strings", randomDocs(20000, 42)],
  ["code point sweep", codePointSweepDocs()],
  ["long runs", longRunDocs()],
  ["repository sources", repoDocs(args.repo)],
  [
    "system headers",
    systemDocs(["/usr/include/c++/12/bits", "/usr/include"], (n) => /\.(h|hpp|tcc)$/.test(n) || !n.includes("."), 1_500_000),
  ],
];

const dir = mkdtempSync(path.join(os.tmpdir(), "vantrel-tokdiff-"));
let passed = 0;
let failed = 0;
try {
  const docs = groups.flatMap(([, d]) => d);
  const input = path.join(dir, "docs.jsonl");
  writeFileSync(input, docs.map((d) => JSON.stringify(d.text)).join("\n") + "\n");
  const ours = execFileSync(args.cli, ["--jsonl", input], { encoding: "utf8", maxBuffer: 1 << 30 })
    .trimEnd()
    .split("\n");
  if (ours.length !== docs.length) throw new Error(`the CLI answered ${ours.length} lines for ${docs.length} documents`);

  let at = 0;
  for (const [group, list] of groups) {
    let groupFailed = 0;
    for (const doc of list) {
      const ids = enc.encode(doc.text, "all");
      const expected = `${ids.length} ${checksum(ids)}`;
      const got = ours[at++];
      if (got === expected) {
        ++passed;
        continue;
      }
      ++failed;
      if (++groupFailed <= 5) {
        const shown = JSON.stringify(doc.text.length > 300 ? doc.text.slice(0, 300) + "…" : doc.text);
        console.log(`FAIL ${group}: ${doc.name}: reference "${expected}", ours "${got}" (count checksum)\n  text: ${shown}`);
      }
    }
    console.log(`${group}: ${list.length} documents, ${groupFailed} differing`);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
  enc.free();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
