// The update flow through the real window: `vantrel-update-test` (the program with its updater
// pointed at https://127.0.0.1:<port>/latest.json, trusting the build folder's test certificate
// authority and throwaway minisign key) under Xvfb, driven by WebKitWebDriver, against a local
// HTTPS server that serves manifests and packages signed here with Debian's `minisign`.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" node update_e2e.mjs <vantrel-update-test> <material dir> <port> <artefact dir>
//
// Each test runs a copy of the program from a folder of its own, so that an installed update
// replaces the copy. Native questions are answered with xdotool; what the page asks and tells
// is read from a recorder placed on the page's message channel to the shell.
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync,
  statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { assert, assertEq, makeWorkspace, pressKey, runTests, windowsTitled } from "./e2e_support.mjs";

const [binaryArg, materialArg, portArg, outArg] = process.argv.slice(2);
if (!binaryArg || !materialArg || !portArg || !outArg) {
  console.error("usage: node update_e2e.mjs <vantrel-update-test> <material dir> <port> <artefact dir>");
  process.exit(2);
}
const BINARY = resolve(binaryArg);
const MATERIAL = resolve(materialArg);
const PORT = Number(portArg);
const OUT = resolve(outArg);
mkdirSync(OUT, { recursive: true });
const SERVER_SCRIPT = join(dirname(fileURLToPath(import.meta.url)), "..", "support", "https_test_server.py");
const PLATFORM = `linux-${{ x64: "x86_64", arm64: "aarch64", ia32: "i686", arm: "armv7" }[process.arch] ?? "unknown"}`;

// The local update server: serves `www`, where each test publishes its manifest and package.
const root = mkdtempSync(join(tmpdir(), "vantrel-update-e2e-"));
const www = join(root, "www");
mkdirSync(www);

function startServer() {
  const server = spawn("python3", [SERVER_SCRIPT, www, join(MATERIAL, "srv.pem"), join(MATERIAL, "srv.key"), String(PORT)],
    { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((res, rej) => {
    server.on("exit", (code) => rej(new Error(`the update server ended with ${code} (is port ${PORT} taken?)`)));
    server.stdout.once("data", () => res(server));
  });
}

// Publishes `version` as the update on offer: the package `content` signed with the trusted key
// (or the stranger's), and the manifest naming it (through one of the server's special paths
// with `via`, e.g. "chunked/").
let published = 0;
function publish(version, { notes = "", content = "#!/bin/sh\nexit 0\n", otherKey = false, via = "" } = {}) {
  const name = `vantrel-${version}-${++published}`;
  writeFileSync(join(www, name), content);
  const key = join(MATERIAL, otherKey ? "other.key" : "k.key");
  execFileSync("minisign", ["-S", "-s", key, "-m", join(www, name), "-x", join(root, "sig.minisig")], { stdio: ["ignore", "ignore", "inherit"] });
  const manifest = {
    version,
    notes,
    pub_date: "2026-12-01T09:30:00Z",
    platforms: { [PLATFORM]: { url: `https://127.0.0.1:${PORT}/${via}${name}`, signature: readFileSync(join(root, "sig.minisig"), "utf8") } },
  };
  writeFileSync(join(www, "latest.json"), JSON.stringify(manifest, null, 2));
  return content;
}

// Waits for the page's message box with exactly `message`.
function alertShown(s, message) {
  return s.waitFor(`the message box "${message}"`, async () =>
    (await s.recorded()).some((c) => c.cmd === "plugin:dialog|message" && c.args.message === message), 60000);
}

// Waits for the native question titled `title`, answers it with `key` and returns what the page
// asked in it, and the page's calls until then (answering a restart question ends the page).
async function answerQuestion(s, title, key) {
  const window = await s.waitFor(`the question "${title}"`, () => windowsTitled(`^${title}$`)[0], 60000);
  const calls = await s.recorded();
  pressKey(window, key);
  return { asked: calls.filter((c) => c.cmd === "plugin:dialog|confirm" && c.args.title === title), calls };
}

const titlesAsked = async (s) => (await s.recorded()).filter((c) => c.cmd === "plugin:dialog|confirm").map((c) => c.args.title);

// Each test's program: a copy of the test program in a folder of its own.
function installCopy(caseRoot) {
  const program = join(caseRoot, "app", "vantrel");
  mkdirSync(dirname(program), { recursive: true });
  copyFileSync(BINARY, program);
  chmodSync(program, 0o755);
  return program;
}
const programOf = (ctx) => join(ctx.caseRoot, "app", "vantrel");
function assertUntouched(ctx) {
  assert(readFileSync(programOf(ctx)).equals(readFileSync(BINARY)), "the installed program was changed");
  assertEq(readdirSync(dirname(programOf(ctx))), ["vantrel"], "the program's folder");
}

async function checkFromSettings(s, ctx) {
  await s.openRecent(ctx.workspace);
  await s.recordCalls();
  await s.clickText("button", "Settings");
  await s.clickText("button", "Check for Updates");
}

const expectedQuestion = (version, notes) =>
  `Update available!\n\nVersion: ${version}\nRelease Notes:\n${notes}\n\nDownload and install now?`;

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

test("Check for Updates with nothing newer tells so and changes nothing", async (s, ctx) => {
  publish("0.1.6", { notes: "The same version." });
  await checkFromSettings(s, ctx);
  await alertShown(s, "You are running the latest version.");
  assertEq(await titlesAsked(s), [], "questions asked");
  assertUntouched(ctx);
});

test("declining Update Found cancels and leaves the program as it was", async (s, ctx) => {
  publish("0.2.0", { notes: "Faster trees.\nSmaller exports." });
  await checkFromSettings(s, ctx);
  const { asked } = await answerQuestion(s, "Update Found", "Escape");
  assertEq(asked.map((c) => c.args.message), [expectedQuestion("0.2.0", "Faster trees.\nSmaller exports.")], "the question");
  await alertShown(s, "Update cancelled by user.");
  assert(!(await s.recorded()).some((c) => c.cmd === "plugin:updater|download_and_install"), "downloaded after declining");
  assertUntouched(ctx);
});

test("an accepted update is installed; declining the restart keeps the program running", async (s, ctx) => {
  const content = publish("0.2.0");
  await checkFromSettings(s, ctx);
  await s.screenshot("update-settings.png");
  const { asked } = await answerQuestion(s, "Update Found", "Return");
  assertEq(asked.map((c) => c.args.message), [expectedQuestion("0.2.0", "No release notes provided.")], "the question");
  const { asked: restart } = await answerQuestion(s, "Restart Required", "Escape");
  assertEq(restart.map((c) => c.args.message), ["Update installed successfully. Restart now to apply?"], "the restart question");
  await alertShown(s, "Update installed. Please restart the application later to apply the changes.");
  assertEq(readFileSync(programOf(ctx), "utf8"), content, "the installed program");
  assertEq(statSync(programOf(ctx)).mode & 0o777, 0o755, "the installed program's mode");
  assertEq(readdirSync(dirname(programOf(ctx))), ["vantrel"], "the program's folder");
  assertEq(await s.run("return document.readyState;"), "complete", "the page after declining");
});

test("an install reports Started, Progress adding up to the package's length, then Finished", async (s, ctx) => {
  await s.loaded();
  // Once with the length announced, once sent in chunks without it.
  for (const via of ["", "chunked/"]) {
    const content = publish("0.3.0", { content: `#!/bin/sh\n# ${via} ${"x".repeat(3 << 20)}\n`, via });
    const got = await s.req("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1];
        const ipc = window.__VANTREL_IPC__; const messages = [];
        const onEvent = ipc.transformCallback((m) => messages.push(m));
        ipc.invoke("plugin:updater|check", {})
          .then((update) => ipc.invoke("plugin:updater|download_and_install", { onEvent, rid: update.rid }))
          .then((value) => setTimeout(() => done({ value, messages }), 200), (rejection) => done({ rejection, messages }));`,
      args: [],
    });
    const what = via ? "without a length" : "with a length";
    assertEq(got.value, null, `the install's answer ${what} (${got.rejection})`);
    const events = got.messages.map((m) => m.event);
    assertEq([events[0], events.at(-1)], ["Started", "Finished"], `first and last message ${what}`);
    assert(events.slice(1, -1).every((e) => e === "Progress") && events.length >= 3, `messages ${what}: ${events}`);
    assertEq(got.messages[0].data.contentLength, via ? null : content.length, `announced length ${what}`);
    const sum = got.messages.filter((m) => m.event === "Progress").reduce((n, m) => n + m.data.chunkLength, 0);
    assertEq(sum, content.length, `bytes reported ${what}`);
    assertEq(readFileSync(programOf(ctx), "utf8"), content, `the installed program ${what}`);
  }
});

// The process that runs `program`, from /proc.
function pidRunning(program) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === program) return Number(entry);
    } catch {}
  }
  return null;
}

test("Update Now goes straight to the download, and the restart writes the stores and runs the new program",
  async (s, ctx) => {
    const marker = join(ctx.caseRoot, "restarted");
    // The new version tells which process runs it and with which arguments.
    publish("0.2.0", { notes: "Faster trees.", content: `#!/bin/sh\nprintf '%s\\n' "$$" "$@" > '${marker}'\n` });
    const banner = await s.waitFor("the update banner", () => s.findByText("div", "An update is available! ✨"));
    assert(banner, "no banner");
    await s.screenshot("update-banner.png");
    const program = programOf(ctx);
    const pid = pidRunning(program);
    assert(pid, "the program's process was not found");
    const args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").slice(1, -1);
    const cache = join(ctx.data, "com.vantrel.app", "cache.dat");
    assert(!existsSync(cache), "cache.dat was written before the restart");

    await s.recordCalls();
    await s.clickText("button", "Update Now");
    const { calls } = await answerQuestion(s, "Restart Required", "Return");
    assertEq(calls.map((c) => c.cmd).filter((c) => c.startsWith("plugin:updater|") || c === "plugin:dialog|confirm"),
      ["plugin:updater|check", "plugin:updater|download_and_install", "plugin:dialog|confirm"], "the banner's flow");
    assertEq(calls.filter((c) => c.cmd === "plugin:dialog|confirm").map((c) => c.args.title), ["Restart Required"], "questions asked");

    await s.waitFor("the new program", () => existsSync(marker) && readFileSync(marker, "utf8").endsWith("\n"), 30000);
    const [newPid, ...newArgs] = readFileSync(marker, "utf8").trimEnd().split("\n");
    assertEq(Number(newPid), pid, "the process that runs the new program");
    assertEq(newArgs.filter((a) => a !== ""), args, "the new program's arguments");
    assert(existsSync(cache), "the stores were not written before the restart");
  });

test("a package signed by another key is refused and the program stays as it was", async (s, ctx) => {
  publish("0.2.0", { otherKey: true });
  await s.waitFor("the update banner", () => s.findByText("button", "Update Now"));
  await s.recordCalls();
  await s.clickText("button", "Update Now");
  const failed = await s.waitFor("the failure message", async () =>
    (await s.recorded()).find((c) => c.cmd === "plugin:dialog|message")?.args.message, 60000);
  assert(failed.startsWith("Failed to install update: ") && /signed by another key/.test(failed), `the message: ${failed}`);
  assertEq(await titlesAsked(s), [], "questions asked");
  assertUntouched(ctx);
});

async function main() {
  const server = await startServer();
  let failures = 0;
  try {
    const workspace = makeWorkspace(root);
    failures = await runTests(tests, {
      binaryFor: installCopy, out: OUT, root, recent: [workspace], context: { workspace }, label: "update",
    });
  } finally {
    server.removeAllListeners("exit");
    server.kill();
    rmSync(root, { recursive: true, force: true });
  }
  console.log(`${failures === 0 ? "all passed" : `${failures} failed`}; screenshots in ${OUT}`);
  process.exit(failures === 0 ? 0 : 1);
}

await main();
