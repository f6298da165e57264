// A check of the top bar that runs inside the page, shared by the real-browser check (Chromium)
// and the window tests (WebKitGTK through WebDriver, which runs it as the text of the function).
// Self-contained: it uses nothing outside its own body.

/**
 * What is wrong with the top bar at the current size: items outside the bar or the main area,
 * items over each other, labels that wrap, a folder name squeezed below 16 px, and labels other
 * than the folder name that are cut, unless their button already fills a line of the bar by
 * itself (a bar narrower than that button leaves nothing else to give way).
 */
export function topBarProblems() {
  const problems = [];
  const bar = document.querySelector("#main header");
  if (!bar) return ["no top bar"];
  const area = document.querySelector("#main").getBoundingClientRect();
  const b = bar.getBoundingClientRect();
  const padding = getComputedStyle(bar);
  const line = bar.clientWidth - parseFloat(padding.paddingLeft) - parseFloat(padding.paddingRight);
  const inside = (r, o) => r.left >= o.left - 0.5 && r.right <= o.right + 0.5 && r.top >= o.top - 0.5 && r.bottom <= o.bottom + 0.5;
  const buttons = [...bar.querySelectorAll("button")];
  const nameOf = (el) => el.textContent?.trim() || el.getAttribute("aria-label");
  for (const el of buttons) {
    const r = el.getBoundingClientRect();
    if (!inside(r, b)) problems.push(`"${nameOf(el)}" sticks out of the bar`);
    if (!inside(r, area)) problems.push(`"${nameOf(el)}" is cut by the main area`);
  }
  for (let i = 0; i < buttons.length; i++) {
    for (let j = i + 1; j < buttons.length; j++) {
      const r = buttons[i].getBoundingClientRect();
      const q = buttons[j].getBoundingClientRect();
      if (r.left < q.right && q.left < r.right && r.top < q.bottom && q.top < r.bottom) {
        problems.push(`"${nameOf(buttons[i])}" overlaps "${nameOf(buttons[j])}"`);
      }
    }
  }
  const name = bar.querySelector("[data-testid=workspace-name] > span");
  for (const label of [...bar.querySelectorAll("button span"), name]) {
    if (!label || label.children.length > 0 || !label.textContent?.trim()) continue;
    const text = label.textContent.trim();
    const range = document.createRange();
    range.selectNodeContents(label);
    const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
    if (lines.size > 1) problems.push(`"${text}" wraps onto ${lines.size} lines`);
    if (label !== name && label.scrollWidth > label.clientWidth + 1 && label.closest("button").offsetWidth < line - 1) {
      problems.push(`"${text}" is cut`);
    }
  }
  if (name.getBoundingClientRect().width < 16) problems.push(`the folder name has ${name.getBoundingClientRect().width}px`);
  return problems;
}
