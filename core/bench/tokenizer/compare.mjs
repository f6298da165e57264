// Single-thread speed of our o200k_base tokenizer beside the JavaScript ones, in one run:
// the reference encoder `tiktoken` (WASM), `js-tiktoken` and `gpt-tokenizer`, on
//   (a) real source text: this repository plus C/C++ headers, Python and Markdown from the
//       machine's own packages (about 30 MB), and
//   (b) a generated multilingual text (about 4 MB).
// Every count is checked against the reference's; a differing total is reported.
// Also prints the time to build a tokenizer and the memory the table takes once touched.
//
// usage: node compare.mjs [--cli build/release/bin/vantrel_tokcount] [--mb-a 30] [--mb-b 4]
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../../..");
const args = Object.fromEntries(
  process.argv.slice(2).reduce((acc, a, i, all) => (a.startsWith("--") ? [...acc, [a.slice(2), all[i + 1]]] : acc), []),
);
const cli = path.resolve(args.cli ?? path.join(repo, "build/release/bin/vantrel_tokcount"));
const mbA = Number(args["mb-a"] ?? 30);
const mbB = Number(args["mb-b"] ?? 4);

if (!existsSync(path.join(here, "node_modules"))) {
  execFileSync("npm", ["ci", "--ignore-scripts", "--no-audit", "--no-fund", "--loglevel=error"], { cwd: here, stdio: "inherit" });
}
const { repoDocs, systemDocs, multilingualText } = await import(path.join(repo, "core/tests/platform/tokenizer/corpus.mjs"));
const { get_encoding } = await import("tiktoken");
const { Tiktoken } = await import("js-tiktoken/lite");
const jsRanks = (await import("js-tiktoken/ranks/o200k_base")).default;
const gpt = await import("gpt-tokenizer/encoding/o200k_base");

const specials = ["<|endoftext|>", "<|endofprompt|>"];
const reference = get_encoding("o200k_base");
const jsTiktoken = new Tiktoken(jsRanks);
const gptOptions = { allowedSpecial: new Set(specials), disallowedSpecial: new Set() };

const tokenizers = {
  "tiktoken (reference, WASM)": (t) => reference.encode(t, "all").length,
  "js-tiktoken": (t) => jsTiktoken.encode(t, "all").length,
  "gpt-tokenizer": (t) => gpt.countTokens(t, gptOptions),
};

function corpusA() {
  const budget = mbA * 1e6;
  const docs = repoDocs(repo);
  let total = docs.reduce((s, d) => s + Buffer.byteLength(d.text), 0);
  const parts = [
    [["/usr/include"], (n) => /\.(h|hpp|hh|tcc)$/.test(n) || !n.includes("."), 0.45],
    [["/usr/lib/python3"], (n) => n.endsWith(".py"), 0.4],
    [["/usr/share/doc", "/usr/lib/node_modules", "/usr/share"], (n) => n.endsWith(".md"), 0.15],
  ];
  for (const [dirs, accept, share] of parts) {
    const more = systemDocs(dirs, accept, Math.max(0, budget * share));
    docs.push(...more);
    total += more.reduce((s, d) => s + Buffer.byteLength(d.text), 0);
  }
  return docs.map((d) => d.text);
}

function corpusB() {
  // Split into documents of ~64 KB at line ends, as files would be.
  const text = multilingualText(mbB * 1e6, 3);
  const docs = [];
  for (let at = 0; at < text.length; ) {
    let end = Math.min(text.length, at + 64 * 1024);
    const nl = text.indexOf("\n", end);
    end = nl < 0 ? text.length : nl + 1;
    docs.push(text.slice(at, end));
    at = end;
  }
  return docs;
}

// One timed run each (the slowest of them takes minutes on corpus (a)), after a warm-up on the
// first documents so that the JIT and the tokenizers' caches start warm.
function timeJs(fn, docs) {
  let warm = 0;
  for (const d of docs) {
    fn(d);
    if ((warm += d.length) > 1e6) break;
  }
  let best = Infinity;
  let tokens = 0;
  for (let r = 0; r < 1; ++r) {
    const t0 = process.hrtime.bigint();
    let n = 0;
    for (const d of docs) n += fn(d);
    const s = Number(process.hrtime.bigint() - t0) / 1e9;
    best = Math.min(best, s);
    tokens = n;
  }
  return { tokens, seconds: best };
}

const dir = mkdtempSync(path.join(os.tmpdir(), "vantrel-tokbench-"));
try {
  for (const [label, docs] of [
    ["(a) source text", corpusA()],
    ["(b) multilingual text", corpusB()],
  ]) {
    const bytes = docs.reduce((s, d) => s + Buffer.byteLength(d), 0);
    const file = path.join(dir, "docs.json");
    writeFileSync(file, JSON.stringify(docs));
    const ours = JSON.parse(execFileSync(cli, ["--bench", file, "5"], { encoding: "utf8", maxBuffer: 1 << 30 }));
    const rows = [["vantrel (C++)", ours.tokens, ours.seconds]];
    for (const [name, fn] of Object.entries(tokenizers)) {
      const r = timeJs(fn, docs);
      rows.push([name, r.tokens, r.seconds]);
      process.stderr.write(`  ${label}: ${name} done in ${r.seconds.toFixed(1)} s\n`);
    }
    const refTokens = rows[1][1];
    const refMBs = bytes / 1e6 / rows[1][2];
    const fastestJs = Math.max(...rows.slice(1).map((r) => bytes / 1e6 / r[2]));
    console.log(`\n${label}: ${docs.length} documents, ${(bytes / 1e6).toFixed(1)} MB`);
    for (const [name, tokens, seconds] of rows) {
      const mbs = bytes / 1e6 / seconds;
      const same = tokens === refTokens ? "counts equal" : `COUNT DIFFERS (${tokens} vs ${refTokens})`;
      console.log(
        `  ${name.padEnd(28)} ${mbs.toFixed(2).padStart(8)} MB/s  ${(mbs / refMBs).toFixed(2).padStart(6)}x reference  ` +
          `${(mbs / fastestJs).toFixed(2).padStart(6)}x fastest JS  ${tokens} tokens  ${same}`,
      );
    }
  }
  const buildNs = execFileSync(cli, ["--build-time"], { encoding: "utf8" }).trim();
  console.log(`\ntokenizer build (for_model("gpt-4o")): ${buildNs} ns`);
  const rss = JSON.parse(execFileSync(cli, ["--rss"], { encoding: "utf8" }));
  console.log(
    `table: ${(rss.table_bytes / 1048576).toFixed(1)} MiB in the binary; resident after touching all of it: ` +
      `+${(rss.rss_delta_bytes / 1048576).toFixed(1)} MiB (process RSS ${(rss.rss_before / 1048576).toFixed(1)} -> ` +
      `${(rss.rss_after / 1048576).toFixed(1)} MiB)`,
  );
} finally {
  rmSync(dir, { recursive: true, force: true });
}
