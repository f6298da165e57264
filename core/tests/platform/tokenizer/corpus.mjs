// Text corpora for the tokenizer's differential tests and speed comparison. Everything here is
// deterministic (a seeded generator), so a failure names a document that can be rebuilt.
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, statSync } from "node:fs";
import path from "node:path";

// Mulberry32: a small seeded generator, enough for test data.
export function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const decoder = new TextDecoder("utf-8", { fatal: true });

// Reads a file as text; null when it is not valid UTF-8 or looks binary.
export function readText(file) {
  const buf = readFileSync(file);
  if (buf.includes(0)) return null;
  try {
    return decoder.decode(buf);
  } catch {
    return null;
  }
}

// The repository's own tracked files that read as text.
export function repoDocs(repo) {
  let files;
  try {
    files = execFileSync("git", ["-C", repo, "ls-files", "-z"], { encoding: "utf8" })
      .split("\0")
      .filter(Boolean);
  } catch {
    files = [];
  }
  const docs = [];
  for (const f of files) {
    const full = path.join(repo, f);
    try {
      if (!statSync(full).isFile() || statSync(full).size > 4 << 20) continue;
    } catch {
      continue;
    }
    const text = readText(full);
    if (text !== null) docs.push({ name: f, text });
  }
  return docs;
}

// Text files below `dir` whose names pass `accept`, in sorted order, until `maxBytes`.
export function systemDocs(dirs, accept, maxBytes) {
  const docs = [];
  let total = 0;
  const walk = (dir) => {
    let entries;
    try {
      entries = readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1));
    } catch {
      return;
    }
    for (const e of entries) {
      if (total >= maxBytes) return;
      const full = path.join(dir, e.name);
      if (e.isDirectory()) walk(full);
      else if (e.isFile() && accept(e.name)) {
        const text = readText(full);
        if (text === null || text.length > 2 << 20) continue;
        docs.push({ name: full, text });
        total += Buffer.byteLength(text);
      }
    }
  };
  for (const d of dirs) walk(d);
  return docs;
}

// Hand-picked cases around every rule of the pre-tokenisation pattern.
const HAND_PICKED = [
  "it's IT'S It'S it'Re we'VE I'M you'll YOU'LL he'D don't won'T ma'am",
  "'s 's' ''s a's A'S a'ſ Aſ'ſ Straße'S HELLO's HeLLo'lL x'z",
  "İstanbul ıi İI Ǆǅǆ ǅungla ᾈᾀ ﬃ ŉ",
  "日本語のテキスト、漢字とかなカナ。中文字符测试！한국어 텍스트입니다.",
  "Привет, мир! Ёжик в тумане. ПРИВЕТ's ПРИВЕТ'S",
  "مرحبا بالعالم! العَرَبِيَّة ١٢٣٤٥ ۱۲۳",
  "שָׁלוֹם עוֹלָם",
  "हिन्दी में लिखा गया पाठ। १२३४",
  "ภาษาไทยไม่มีช่องว่าง",
  "👨‍👩‍👧‍👦 👍🏽 🏳️‍🌈 🇩🇪🇫🇷 ❤️‍🔥 😀😀😀 a😀b",
  "e\u0301 \u0301\u0301a \u0301A \u0301ABC (\u0301x) a\u0301\u0302\u0303'S \u20dd",
  "1 12 123 1234 12345 123456789012345678901234567890 ١٢٣٤ １２３４ ²³ ½ Ⅻ ⅻ 1.5e10",
  "a\r\nb\rc\n\rd\r\r\n\n  \r\n  e \n \n\t\t\n",
  "lone\rcr \r x\r\r\ry",
  "trailing spaces   \nand tabs\t\t\nend   ",
  "   leading",
  "x  y   z    w",
  "\u00a0nbsp\u00a0\u00a0word \u0085nel \u2028ls\u2029ps \u3000ideo \ufeffbom \u180emvs \u200bzw",
  "<|endoftext|>",
  "a<|endoftext|>b<|endofprompt|>c <|endoftext|> <|endoftext <|endofprompt|><|endoftext|>",
  "<|endoftext|<|endoftext|>> <<|endofprompt|>| <|fim_prefix|> <|",
  "path/to/file.txt //comment /* block */ ///\n///\r\n/",
  "}\n}\n\n/// doc\n};\r\n",
  "!!!??? ... --- === +++ *** ### @@@ $$$ %%% ^^^ &&& ((( ))) [[[ ]]] {{{ }}}",
  "fooBar FooBar FOOBar fooBAR foo_bar FOO_BAR __init__ snake_case CamelCase XMLHttpRequest",
  "\u02b0\u02b1 ʰello ʰELLO Aʰ aʰA ʰ's ǅ's ǅA",
  "𑼄's 𐵐's 𞀰's 𱍐 𮯰 Garay 𐵐𐵑",
  "\t",
  " ",
  "\n",
  "",
];

const POOL = [
  "a", "b", "s", "t", "d", "m", "l", "r", "e", "v", "S", "T", "D", "M", "L", "R", "E", "V", "Z",
  "ſ", "İ", "ı", "ǅ", "ʰ", "ª", "中", "字", "ア", "ア", "한", "ж", "Ж", "ش", "ק", "क", "ि",
  "\u0301", "\u0302", "\u20dd", "\u0903", "0", "1", "9", "١", "३", "²", "½", "Ⅻ", "𐵀",
  " ", " ", " ", "  ", "\t", "\n", "\r", "\r\n", "\u00a0", "\u0085", "\u2028", "\u3000", "\u180e",
  "\u200b", "\u000b", "\u000c", "'", "'", "'", "\"", "/", "//", ".", ",", "!", "?", "-", "_", "(",
  ")", "{", "}", "<", ">", "|", "<|endoftext|>", "<|endofprompt|>", "<|", "|>", "😀", "👍🏽",
  "\u200d", "🇩", "\ufe0f", "𑼄", "𐵐", "𞀰", "𱍐", "\u{e0001}", "\u{10ffff}", "\ufffd", "$", "#", "\u0000",
  "\u0300", "ǅ", "ʼ", "’", "\u1885", "\u0e31", "\u{11f04}", "\u{1e030}",
];

// Random strings over POOL: short ones hit the rule boundaries, longer ones their interplay.
export function randomDocs(count, seed) {
  const next = rng(seed);
  const docs = [];
  for (let i = 0; i < count; ++i) {
    const len = 1 + Math.floor(next() * (i % 10 === 0 ? 200 : 24));
    let s = "";
    for (let k = 0; k < len; ++k) s += POOL[Math.floor(next() * POOL.length)];
    docs.push({ name: `random #${i} (seed ${seed})`, text: s });
  }
  return docs;
}

// Every code point of planes 0-3 and the tag block, each in a few contexts that reveal its
// class (letter of which case, mark, number, white space, other), 256 code points a document.
export function codePointSweepDocs() {
  // letter or mark: takes the contraction; lower-case class or only upper-case class; prefix
  // character or letter or number; white space runs and digit groups.
  const templates = [(c) => `${c}'s`, (c) => `a${c}A'T`, (c) => ` ${c}1`, (c) => `${c}${c} x`];
  const docs = [];
  const emit = (from, to) => {
    for (let block = from; block < to; block += 256) {
      const parts = [];
      for (let cp = block; cp < Math.min(block + 256, to); ++cp) {
        if (cp >= 0xd800 && cp < 0xe000) continue;
        const c = String.fromCodePoint(cp);
        for (const t of templates) parts.push(t(c));
      }
      if (parts.length) docs.push({ name: `code points ${block.toString(16)}..+256`, text: parts.join("\n") });
    }
  };
  emit(0, 0x40000);
  emit(0xe0000, 0xe0200);
  return docs;
}

// Long runs: the merge step must stay fast on them, and the counts must still agree.
export function longRunDocs() {
  const next = rng(7);
  let letters = "";
  for (let i = 0; i < 12000; ++i) letters += String.fromCharCode(97 + Math.floor(next() * 26));
  let digits = "";
  for (let i = 0; i < 60000; ++i) digits += String.fromCharCode(48 + Math.floor(next() * 10));
  return [
    { name: "10000 spaces", text: " ".repeat(10000) },
    { name: "10000 spaces then x", text: " ".repeat(10000) + "x" },
    { name: "12000 a", text: "a".repeat(12000) },
    { name: "12000 random letters", text: letters },
    { name: "60000 digits", text: digits },
    { name: "10000 newlines", text: "\n".repeat(10000) },
    { name: "5000 CRLF", text: "\r\n".repeat(5000) },
    { name: "4000 emoji", text: "😀".repeat(4000) },
    { name: "6000 CJK", text: "中文".repeat(3000) },
    { name: "8000 punctuation", text: "=-".repeat(4000) },
  ];
}

// A multilingual text of about `bytes` bytes built from the hand-picked cases and generated
// sentences in several scripts: corpus (b) of the speed comparison.
export function multilingualText(bytes, seed = 1) {
  const next = rng(seed);
  const words = {
    latin: ["the", "quick", "Brown", "FOX", "jumps", "over", "lazy", "dog's", "it's", "We'RE", "naïve", "café", "Straße"],
    cyrillic: ["привет", "мир", "Москва", "ЁЖИК", "съешь", "ещё", "этих", "мягких", "булок"],
    cjk: ["日本語", "の", "テキスト", "漢字", "中文", "字符", "测试", "한국어", "텍스트"],
    arabic: ["مرحبا", "بالعالم", "العَرَبِيَّة", "كتاب", "مدرسة"],
    indic: ["हिन्दी", "में", "लिखा", "गया", "पाठ", "ภาษาไทย", "ไม่มี"],
    emoji: ["👨‍👩‍👧‍👦", "👍🏽", "🏳️‍🌈", "🇩🇪", "😀", "❤️‍🔥"],
    digits: ["12345", "١٢٣", "२०२४", "３．１４", "1,000,000", "0x1F"],
  };
  const keys = Object.keys(words);
  const lines = [HAND_PICKED.join("\n") + "\n"];
  let size = Buffer.byteLength(lines[0]);
  while (size < bytes) {
    const k = keys[Math.floor(next() * keys.length)];
    let line = "";
    const n = 3 + Math.floor(next() * 12);
    for (let i = 0; i < n; ++i) {
      const w = words[k][Math.floor(next() * words[k].length)];
      line += (i && k !== "cjk" ? " " : "") + w;
      const r = next();
      if (r < 0.08) line += ",";
      else if (r < 0.1) line += "\u0301";
      else if (r < 0.12) line += "  ";
    }
    line += next() < 0.1 ? "\r\n" : next() < 0.05 ? "<|endoftext|>" : ".\n";
    lines.push(line);
    size += Buffer.byteLength(line);
  }
  return lines.join("");
}

export { HAND_PICKED };
