// The real-browser check: the built page (dist/) served on the loopback address with the
// window's content security policy, Debian's Chromium driven by playwright-core, the fake shell
// injected before the page's script. It walks open folder -> tick files -> counts -> sort ->
// export -> settings -> close, checks the layout at 1200 x 800 and 800 x 600, and saves
// screenshots under build/page-e2e/. Ends with "N passed, N failed".
import { mkdir } from "node:fs/promises";
import { existsSync } from "node:fs";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { topBarProblems } from "./topBar.mjs";
import { CHROMIUM_ARGS, serve } from "./serve.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");
const dist = join(repo, "dist");
const out = join(repo, "build/page-e2e");
const harness = join(out, "harness/harness.js");
const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
const ROOT = "/home/dev/vantrel-demo";

let passed = 0;
let failed = 0;
async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log(`ok   ${name}`);
  } catch (err) {
    failed++;
    console.log(`FAIL ${name}\n     ${String(err?.stack ?? err).split("\n").slice(0, 4).join("\n     ")}`);
  }
}
function assert(cond, message) {
  if (!cond) throw new Error(message);
}

/** Elements that overflow the window, or whose text is cut (wider content than box). */
async function layoutProblems(page) {
  return page.evaluate(() => {
    const problems = [];
    const doc = document.documentElement;
    if (doc.scrollWidth > window.innerWidth + 1) problems.push(`page scrolls sideways: ${doc.scrollWidth}px`);
    if (doc.scrollHeight > window.innerHeight + 1) problems.push(`page scrolls down: ${doc.scrollHeight}px`);
    for (const el of document.querySelectorAll("button, h1, h2, label, legend")) {
      const style = getComputedStyle(el);
      if (style.textOverflow === "ellipsis" || el.closest(".truncate")) continue;
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      if (el.scrollWidth > el.clientWidth + 1 && style.overflow !== "visible") {
        problems.push(`clipped: ${el.tagName} "${el.textContent?.trim().slice(0, 40)}"`);
      }
      if (r.right > window.innerWidth + 1 || r.left < -1) problems.push(`outside the window: "${el.textContent?.trim().slice(0, 40)}"`);
    }
    // Pairs that share a line and must not overlap.
    const overlap = (a, b) => {
      if (!a || !b) return false;
      const r = a.getBoundingClientRect();
      const q = b.getBoundingClientRect();
      return r.left < q.right && q.left < r.right && r.top < q.bottom && q.top < r.bottom;
    };
    const q = (sel) => document.querySelector(sel);
    const exportButton = [...document.querySelectorAll("button")].find((b) => b.textContent?.includes("Export Selection"));
    if (overlap(exportButton, q("[data-testid=workspace-name]"))) problems.push("export button over the folder name");
    const stats = q("[data-testid=sidebar-content] [data-testid=selection-stats]");
    if (overlap(stats, q("[data-testid=sidebar-content] button[aria-label=Refresh]"))) problems.push("statistics under the refresh button");
    for (const row of document.querySelectorAll(".file-row")) {
      const cells = [...row.children];
      for (let i = 0; i + 1 < cells.length; i++) {
        const a = cells[i].getBoundingClientRect();
        const b = cells[i + 1].getBoundingClientRect();
        if (a.width > 0 && b.width > 0 && a.right > b.left + 1) problems.push(`tree row cells overlap: "${row.textContent}"`);
      }
      const label = row.children[2]?.querySelector("span.truncate");
      if (label && label.getBoundingClientRect().width < 8) problems.push(`tree row name squeezed out: "${row.textContent}"`);
    }
    return problems;
  });
}

/** Drags the sidebar's handle to `toX` (the split stops it at 15 % and 50 %). */
async function dragSidebar(page, toX) {
  const handle = page.locator("[role=separator]").first();
  const box = await handle.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(toX, box.y + box.height / 2, { steps: 8 });
  await page.mouse.up();
}

async function main() {
  if (!existsSync(join(dist, "index.html"))) throw new Error("dist/index.html is missing: run npm run build first");
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: install Debian's chromium (scripts/setup.sh)`);
  await mkdir(out, { recursive: true });
  const server = await serve(dist);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
  });
  const errors = [];
  try {
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
    await context.addInitScript({ path: harness });
    context.setDefaultTimeout(20_000);
    const page = await context.newPage();
    page.on("pageerror", (e) => errors.push(`page error: ${e.message}`));
    page.on("console", (m) => {
      if (m.type() === "error" && /Content Security Policy|Refused/.test(m.text())) errors.push(m.text());
    });
    page.on("requestfailed", (r) => errors.push(`request failed: ${r.url()}`));
    await page.goto(url);

    await check("welcome screen", async () => {
      await page.getByRole("button", { name: "Open Folder" }).waitFor();
      assert(await page.getByRole("heading", { name: "Vantrel" }).isVisible(), "no heading");
      await page.waitForFunction(() => {
        const img = document.querySelector('img[alt="Vantrel"]');
        return img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0;
      });
      const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert(bg === "rgb(16, 24, 40)", `body background ${bg}`);
      await page.screenshot({ path: join(out, "welcome.png") });
    });

    await check("open folder shows the tree with the root open", async () => {
      await page.getByRole("button", { name: "Open Folder" }).click();
      await page.locator("[data-testid=tree-pane] [data-level='1']").first().waitFor();
      const rows = await page.locator("[data-testid=tree-pane] [data-level='1'] > .file-row").count();
      assert(rows === 6, `expected 6 rows under the root, got ${rows}`);
    });

    await check("the split panels follow the page's own rules", async () => {
      const split = await page.evaluate(() =>
        [...document.querySelectorAll("[data-group]")].map((g) => ({
          orientation: g.getAttribute("aria-orientation"),
          direction: getComputedStyle(g).flexDirection,
          panels: [...g.children]
            .filter((p) => p.hasAttribute("data-panel"))
            .map((p) => {
              const style = getComputedStyle(p);
              return `${style.display} ${style.flexDirection} ${style.overflowX} ${style.overflowY}`;
            }),
        })),
      );
      const expected = [
        { orientation: "horizontal", direction: "row", panels: ["flex column hidden hidden", "flex column hidden hidden"] },
        { orientation: "vertical", direction: "column", panels: ["flex column hidden hidden", "flex column hidden hidden"] },
      ];
      assert(JSON.stringify(split) === JSON.stringify(expected), `split groups: ${JSON.stringify(split)}`);
    });

    await check("the empty treemap box keeps the bottom margin that the legend has", async () => {
      const gap = await page.evaluate(() => {
        const box = [...document.querySelectorAll("p")].find((p) => p.textContent === "No files selected or token data available");
        return window.innerHeight - box.parentElement.getBoundingClientRect().bottom;
      });
      assert(gap === 8, `the empty box ends ${gap}px above the window's bottom`);
    });

    await check("tick files and count tokens", async () => {
      const pane = page.getByTestId("tree-pane");
      await pane.getByText("src", { exact: true }).click();
      await pane.getByText("app", { exact: true }).click();
      await pane.getByRole("checkbox", { name: "app", exact: true }).click();
      await pane.getByRole("checkbox", { name: "README.md", exact: true }).click();
      await pane.getByRole("checkbox", { name: "core", exact: true }).click();
      const stats = page.getByTestId("selection-stats").first();
      await stats.filter({ hasText: "5 files selected, ~4.18k tokens" }).waitFor({ timeout: 15_000 });
      const state = await pane.getByRole("checkbox", { name: "src", exact: true }).getAttribute("aria-checked");
      assert(state === "mixed", `src box ${state}`);
      await page.getByTestId("treemap-square").locator("button").nth(4).waitFor();
      const gap = await page.evaluate(() => window.innerHeight - document.querySelector("[data-testid=treemap-legend]").getBoundingClientRect().bottom);
      assert(gap === 8, `the legend ends ${gap}px above the window's bottom`);
    });

    await check("sort ascending and export in that order", async () => {
      await page.getByRole("button", { name: "Sort, descending" }).click();
      const first = await page.locator("[data-testid=summary-rows] li").first().textContent();
      assert(first === "root/~0.88k (21%)", `first summary row ${first}`);
      await page.getByRole("button", { name: "Export Selection to Clipboard" }).click();
      await page.locator("[data-testid=export-status][data-status=success]").waitFor();
      const clip = await page.evaluate(() => window.__VANTREL_FAKE__.core.clipboard.at(-1));
      assert(
        clip === `include\n${ROOT}/README.md\n${ROOT}/core/src/tree_service.h\n${ROOT}/core/src/main.cpp\n${ROOT}/src/app/main.tsx\n${ROOT}/src/app/App.tsx`,
        `clipboard:\n${clip}`,
      );
    });

    await check("hover box and layout at 1200 x 800", async () => {
      await page.getByTestId("treemap-square").locator("button").first().hover();
      await page.getByRole("tooltip").waitFor();
      await page.screenshot({ path: join(out, "workspace-1200x800.png") });
      await page.mouse.move(5, 5);
      const problems = await layoutProblems(page);
      assert(problems.length === 0, problems.join("; "));
    });

    await check("the sidebar's handle stops at 15 % and 50 %", async () => {
      const sidebarWidth = () => page.locator("#sidebar").evaluate((el) => el.getBoundingClientRect().width);
      const drag = (toX) => dragSidebar(page, toX);
      await drag(20);
      const narrow = await sidebarWidth();
      assert(Math.abs(narrow - 180) <= 3, `narrowest sidebar ${narrow}px, expected 180`);
      await drag(1150);
      const wide = await sidebarWidth();
      assert(Math.abs(wide - 600) <= 3, `widest sidebar ${wide}px, expected 600`);
      await drag(300);
    });

    await check("the shared tooltip shows its text after the pointer rests", async () => {
      // The tooltip cannot show before 500 ms have passed since the pointer entered, and the
      // pointer enters after t0: a slow machine can only make the measured wait longer.
      const t0 = Date.now();
      await page.getByTestId("sidebar-content").getByRole("button", { name: "Collapse All Folders" }).hover();
      await page.locator("#expand-collapse", { hasText: "Collapse All Folders" }).waitFor({ timeout: 5000 });
      const waited = Date.now() - t0;
      assert(waited >= 450, `tooltip shown after ${waited} ms`);
      await page.mouse.move(5, 5);
    });

    await check("settings: version, tree option, export sends it", async () => {
      await page.getByRole("button", { name: "Settings" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByText("v0.1.6").waitFor();
      await dialog.getByLabel("Do not include file tree").check();
      await page.screenshot({ path: join(out, "settings.png") });
      // Checked and unchecked radios differ in ring and fill, and an unchecked one shows a ring.
      const radios = await dialog.locator("input[type=radio]").evaluateAll((els) =>
        els.map((el) => {
          const s = getComputedStyle(el);
          return { checked: el.checked, ring: s.borderTopColor, ringWidth: s.borderTopWidth, fill: s.backgroundColor };
        }),
      );
      const on = radios.filter((r) => r.checked);
      const off = radios.filter((r) => !r.checked);
      assert(on.length === 1 && off.length === 2, `radios: ${JSON.stringify(radios)}`);
      assert(off.every((r) => r.ring === off[0].ring && r.fill === off[0].fill && r.ringWidth === "2px"), `unchecked radios: ${JSON.stringify(off)}`);
      assert(on[0].ring !== off[0].ring && on[0].fill !== off[0].fill, `checked ${JSON.stringify(on[0])} vs unchecked ${JSON.stringify(off[0])}`);
      await dialog.getByRole("button", { name: "Close" }).click();
      await page.getByRole("button", { name: "Export Selection to Clipboard" }).click();
      await page.waitForFunction(() => window.__VANTREL_FAKE__.core.clipboard.length === 2);
      const clip = await page.evaluate(() => window.__VANTREL_FAKE__.core.clipboard.at(-1));
      assert(clip.startsWith("do-not-include\n"), `clipboard:\n${clip}`);
    });

    await check("layout at 800 x 600", async () => {
      await page.setViewportSize({ width: 800, height: 600 });
      await page.waitForTimeout(100);
      await page.screenshot({ path: join(out, "workspace-800x600.png") });
      const problems = await layoutProblems(page);
      assert(problems.length === 0, problems.join("; "));
      await page.setViewportSize({ width: 1200, height: 800 });
    });

    await check("the top bar at small sizes: nothing cut or overlapping, the folder name gives way first", async () => {
      const seen = [];
      for (const side of ["15 %", "50 %"]) {
        for (const [width, height] of [[1200, 800], [1000, 700], [800, 600], [700, 600], [600, 500], [400, 400], [300, 400]]) {
          await page.setViewportSize({ width, height });
          await dragSidebar(page, side === "15 %" ? 0 : width);
          await page.waitForTimeout(50);
          if (width === 800 && side === "50 %") await page.screenshot({ path: join(out, "workspace-800x600-sidebar50.png") });
          const problems = await page.evaluate(topBarProblems);
          if (problems.length > 0) seen.push(`${width} x ${height}, sidebar ${side}: ${problems.join("; ")}`);
        }
      }
      await page.setViewportSize({ width: 1200, height: 800 });
      await dragSidebar(page, 300);
      assert(seen.length === 0, seen.join("\n     "));
    });

    await check("close returns to the welcome screen with the recent folder", async () => {
      await page.getByRole("button", { name: "Close directory" }).click();
      await page.getByText("Recent workspaces").waitFor();
      assert(await page.getByRole("button", { name: "vantrel-demo" }).isVisible(), "no recent entry");
      const problems = await layoutProblems(page);
      assert(problems.length === 0, problems.join("; "));
      await page.screenshot({ path: join(out, "welcome-recent.png") });
    });

    await check("no script errors, refused resources or failed requests", async () => {
      assert(errors.length === 0, errors.join("; "));
    });
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`screenshots in ${out}`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main().catch((err) => {
  console.error(err);
  console.log(`${passed} passed, ${failed + 1} failed`);
  process.exitCode = 1;
});
