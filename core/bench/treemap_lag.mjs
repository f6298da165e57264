// How far the treemap trails the statistics line while counts arrive, for the window benchmark.
//
// A recorder in the page notes, with the page's clock, each token total that the sidebar's
// statistics line shows and each total whose tiles the treemap has finished drawing (the
// square's `data-total`). Both are read in a mutation observer, so each change is noted in the
// task that made it, without script calls that would wait for the page's main thread.

// Page-side: starts the recorder (window.__treemapLag).
export const START_LAG_RECORDER = `const rec = (window.__treemapLag = { stats: [], map: [] });
  let lastText = null;
  let lastTotal = null;
  const look = () => {
    const now = performance.now();
    const stats = document.querySelector("[data-testid=selection-stats]");
    const shown = stats && /~([0-9.]+)k tokens/.exec(stats.textContent);
    if (shown && shown[1] !== lastText) {
      lastText = shown[1];
      rec.stats.push([now, Number(shown[1])]);
    }
    const total = document.querySelector("[data-testid=treemap-square]")?.dataset.total;
    if (total !== undefined && total !== lastTotal) {
      lastTotal = total;
      rec.map.push([now, Number(total)]);
    }
  };
  rec.observer = new MutationObserver(look);
  rec.observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["data-total"] });
  look();`;

// Page-side: stops the recorder and answers what it noted.
export const STOP_LAG_RECORDER = `const rec = window.__treemapLag;
  rec.observer.disconnect();
  return { stats: rec.stats, map: rec.map };`;

/**
 * The treemap's lag behind the statistics line from `from` (the click, page clock) until the
 * treemap has drawn the line's last total: at each moment, how long ago the line moved past the
 * total that the tiles show (0 while both show the same). The line shows thousands with two
 * decimals, so the tiles' total is compared rounded alike. Before the first drawn total the
 * tiles show the empty selection's 0.
 * Answers { maxLagMs, redraws (drawn totals until the last one), caughtUpMs (from `from` until
 * the tiles show the last total; null when they never did), lastCountMs (from `from` until the
 * line's last change) }.
 */
export function treemapLag({ stats, map }, from) {
  const line = stats.filter(([t]) => t >= from);
  const last = line.length > 0 ? line[line.length - 1] : [from, 0];
  const shown = (total) => Number((total / 1000).toFixed(2));
  // When the line first read more than `value` (thousands), or null.
  const movedPast = (value) => line.find(([, v]) => v > value)?.[0] ?? null;
  let showing = 0;
  let maxLagMs = 0;
  let redraws = 0;
  let caughtUpMs = null;
  for (const [t, total] of map) {
    if (t < from) continue;
    const moved = movedPast(showing);
    if (moved !== null && moved < t) maxLagMs = Math.max(maxLagMs, t - moved);
    redraws++;
    showing = shown(total);
    if (showing >= last[1]) {
      caughtUpMs = t - from;
      break;
    }
  }
  return { maxLagMs, redraws, caughtUpMs, lastCountMs: last[0] - from };
}
