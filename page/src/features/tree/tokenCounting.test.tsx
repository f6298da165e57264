import { describe, expect, it } from "vitest";
import { screen, waitFor, within } from "@testing-library/react";
import { renderApp } from "../../testing/renderApp";
import type { TokenCounts } from "../../lib/bridge/types";
import type { SelectedFileEntry } from "./selection";
import { countSelectedTokens } from "./tokenCounting";

const sixty = Array.from({ length: 60 }, (_, i) => `f${String(i).padStart(2, "0")}.ts`);

describe("the counting run", () => {
  it("sends 25, 25 and 10 paths in order, each batch after the previous answer, no path twice at once", async () => {
    const tokens = Object.fromEntries(sixty.map((f, i) => [`/b/${f}`, i + 1]));
    const app = await renderApp({ folders: { "/b": sixty }, tokens, setup: (s) => s.hold("calculate_tokens_for_files") });
    await app.openFolder("/b");
    await app.user.click(app.box("b"));
    const held = app.shell.heldCalls("calculate_tokens_for_files");
    const answer = async (i: number) => {
      const call = held[i]!;
      call.resolve(Object.fromEntries((call.args.filePaths as string[]).map((p) => [p, tokens[p]])));
      await app.settle(5);
    };

    await waitFor(() => expect(held).toHaveLength(1));
    await app.settle(10);
    expect(held).toHaveLength(1);
    expect(held[0]!.args.filePaths).toEqual(sixty.slice(0, 25).map((f) => `/b/${f}`));
    await answer(0);
    expect(held).toHaveLength(2);
    expect(held[1]!.args.filePaths).toEqual(sixty.slice(25, 50).map((f) => `/b/${f}`));
    expect(app.stats()).toHaveTextContent("60 files selected, ~0.33k tokens"); // 1 + ... + 25 = 325
    await answer(1);
    expect(held).toHaveLength(3);
    expect(held[2]!.args.filePaths).toEqual(sixty.slice(50).map((f) => `/b/${f}`));
    await answer(2);
    await app.settle(10);
    expect(held).toHaveLength(3);
    expect(app.stats()).toHaveTextContent("60 files selected, ~1.83k tokens"); // 60 * 61 / 2 = 1830
    expect(within(app.stats()).queryByRole("status", { name: "Counting tokens" })).toBeNull();
  });

  it("sends a tick's first batch before the page draws the new selection, and no second run for it", async () => {
    const app = await renderApp({ folders: { "/b": sixty }, setup: (s) => s.hold("calculate_tokens_for_files") });
    await app.openFolder("/b");
    const box = app.box("b");
    const send = app.shell.invoke.bind(app.shell);
    const drawnAtFirstCall: (string | null)[] = [];
    app.shell.invoke = (cmd, args) => {
      if (cmd === "calculate_tokens_for_files") drawnAtFirstCall.push(box.getAttribute("aria-checked"));
      return send(cmd, args);
    };
    await app.user.click(box);
    await app.settle(10);
    expect(drawnAtFirstCall).toEqual(["false"]);
    expect(box).toHaveAttribute("aria-checked", "true");
  });

  it("keeps a path that the core left out pending, and sends it again with later runs only", async () => {
    const app = await renderApp({
      folders: { "/p": ["a.ts", "b.ts", "c.ts"] },
      tokens: { "/p/a.ts": 1000, "/p/b.ts": 500, "/p/c.ts": 20 },
      setup: (_s, core) => core.uncountable.add("/p/b.ts"),
    });
    await app.openFolder("/p");
    await app.user.click(app.box("a.ts"));
    await app.user.click(app.box("b.ts"));
    await waitFor(() => expect(app.stats()).toHaveTextContent("2 files selected, ~1.00k tokens"));
    await app.settle(10);
    expect(within(app.stats()).getByRole("status", { name: "Counting tokens" })).toBeInTheDocument();
    expect(screen.getByRole("status", { name: "Counting b.ts" })).toBeInTheDocument();
    const sentB = () => app.shell.callsOf("calculate_tokens_for_files").filter((c) => (c.args.filePaths as string[]).includes("/p/b.ts")).length;
    const before = sentB();
    await app.user.click(app.box("c.ts"));
    await waitFor(() => expect(app.stats()).toHaveTextContent("3 files selected, ~1.02k tokens"));
    expect(sentB()).toBeGreaterThan(before);
    // Deselecting it stops the spinner; the total never held it.
    await app.user.click(app.box("b.ts"));
    await waitFor(() => expect(within(app.stats()).queryByRole("status", { name: "Counting tokens" })).toBeNull());
    expect(app.stats()).toHaveTextContent("2 files selected, ~1.02k tokens");
  });

  it("ends a run at a rejected batch; its paths wait for the next run", async () => {
    let fail = true;
    const app = await renderApp({
      folders: { "/p": ["a.ts", "b.ts"] },
      tokens: { "/p/a.ts": 100, "/p/b.ts": 200 },
      setup: (shell, core) => {
        shell.on("calculate_tokens_for_files", (args) => {
          if (fail) throw "counting failed";
          return Object.fromEntries((args.filePaths as string[]).map((p) => [p, core.tokens.get(p) ?? 0]));
        });
      },
    });
    await app.openFolder("/p");
    await app.user.click(app.box("a.ts"));
    await app.settle(10);
    expect(app.stats()).toHaveTextContent("1 files selected, ~0.00k tokens");
    expect(within(app.stats()).getByRole("status", { name: "Counting tokens" })).toBeInTheDocument();
    fail = false;
    await app.user.click(app.box("b.ts"));
    await waitFor(() => expect(app.stats()).toHaveTextContent("2 files selected, ~0.30k tokens"));
    expect(app.shell.callsOf("calculate_tokens_for_files").at(-1)!.args.filePaths).toEqual(["/p/a.ts", "/p/b.ts"]);
  });

  it("lowers the total at once when a counted file is deselected, and never resends counted files", async () => {
    const app = await renderApp({ folders: { "/p": ["a.ts", "b.ts"] }, tokens: { "/p/a.ts": 1234, "/p/b.ts": 766 } });
    await app.openFolder("/p");
    await app.user.click(app.box("p"));
    await waitFor(() => expect(app.stats()).toHaveTextContent("2 files selected, ~2.00k tokens"));
    await app.user.click(app.box("b.ts"));
    expect(app.stats()).toHaveTextContent("1 files selected, ~1.23k tokens");
    await app.settle(10);
    expect(app.shell.callsOf("calculate_tokens_for_files").map((c) => c.args.filePaths)).toEqual([["/p/a.ts", "/p/b.ts"]]);
  });

  it("sends the next batch before handing over an answer, never with two calls out", async () => {
    const list = Array.from({ length: 60 }, (_, i) => ({ path: `/r/f${i}`, is_directory: false, isLoading: true }) as SelectedFileEntry);
    const sent: string[][] = [];
    let outstanding = 0;
    let most = 0;
    const seenAtDelivery: { sent: number; last: boolean }[] = [];
    await countSelectedTokens(list, {
      calculate: async (paths) => {
        sent.push(paths);
        most = Math.max(most, ++outstanding);
        await Promise.resolve();
        outstanding--;
        return Object.fromEntries(paths.map((p) => [p, 1])) as TokenCounts;
      },
      deliver: (_batch, _counts, last) => seenAtDelivery.push({ sent: sent.length, last }),
      claimed: new Set(),
      freed: new Set(),
    });
    expect(sent.map((b) => b.length)).toEqual([25, 25, 10]);
    expect(most).toBe(1);
    // Each answer but the last is handed over once the following batch is out.
    expect(seenAtDelivery).toEqual([{ sent: 2, last: false }, { sent: 3, last: false }, { sent: 3, last: true }]);
  });
});
