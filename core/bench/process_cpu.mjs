// CPU time of the program's threads, read from /proc: what a benchmarked action cost the core,
// the page's main thread and the page's other threads (the renderer's and compositor's), apart
// from the wall-clock time that the page measures. The core's main thread (the window's, which
// also passes every call and answer) is shown apart from its counting threads.
import { readdirSync, readFileSync } from "node:fs";

const TICKS_MS = 10; // USER_HZ is 100 on Linux

/** Milliseconds of CPU per group: "core main", "core other" (the program's process), "page main", "page other". */
export function cpuTimes() {
  const out = { "core main": 0, "core other": 0, "page main": 0, "page other": 0 };
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    let comm;
    try {
      comm = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
    } catch {
      continue;
    }
    const page = comm === "WebKitWebProces";
    if (!page && comm !== "vantrel") continue;
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        const ms = (Number(fields[11]) + Number(fields[12])) * TICKS_MS;
        out[`${page ? "page" : "core"} ${tid === pid ? "main" : "other"}`] += ms;
      } catch {
        // The thread ended meanwhile.
      }
    }
  }
  return out;
}

/** "core main 400 ms, core other 2610 ms, page main 800 ms, page other 1200 ms": the CPU spent since `before`. */
export function cpuSince(before) {
  const now = cpuTimes();
  return Object.keys(now).map((k) => `${k} ${now[k] - before[k]} ms`).join(", ");
}
