// The fake shell and a small demo workspace, bundled into one script that the real-browser check
// injects before the page's own script runs. `window.__VANTREL_FAKE__` lets the check look at
// what the page sent (calls, clipboard, settings).
import { FakeShell } from "../src/testing/fakeShell";
import { FakeCore } from "../src/testing/fakeCore";

export const DEMO_ROOT = "/home/dev/vantrel-demo";

const files: Record<string, number> = {
  "src/app/App.tsx": 2140,
  "src/app/main.tsx": 160,
  "src/lib/bridge/commands.ts": 980,
  "src/lib/bridge/facilities.ts": 1450,
  "src/features/tree/FileTreeView.tsx": 1210,
  "src/features/tree/selection.ts": 1830,
  "src/styles/index.css": 420,
  "core/src/main.cpp": 690,
  "core/src/tree_service.h": 310,
  "scripts/build.py": 540,
  "README.md": 880,
  "package.json": 260,
  "Makefile": 150,
};

const shell = new FakeShell();
const core = new FakeCore(shell, {
  folders: { [DEMO_ROOT]: Object.keys(files) },
  tokens: Object.fromEntries(Object.entries(files).map(([rel, n]) => [`${DEMO_ROOT}/${rel}`, n])),
});
shell.folderAnswers.push(DEMO_ROOT, DEMO_ROOT);
shell.install();

declare global {
  interface Window {
    __VANTREL_FAKE__?: { shell: FakeShell; core: FakeCore };
  }
}
window.__VANTREL_FAKE__ = { shell, core };
