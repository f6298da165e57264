import { useLayoutEffect, useRef, type RefObject } from "react";
import { LoaderCircle } from "lucide-react";

// The loaders turn in steps, all of them from one timer, rather than by a CSS animation: while
// a CSS animation runs, the desktop window redraws the page at its full frame rate, which takes
// about half of the page's time on the window's main thread and slows every call to the core
// that answers meanwhile. Twelve steps a second (one turn a second) take a fraction. The icon is
// a layer of its own, which a step turns and fades without painting anything again: otherwise
// each step repaints the part of the page around every loader (a column of the tree's rows while
// their counts arrive), and the answers wait for that painting. A pulsing loader fades its icon
// rather than a box around it: one layer per loader, not two, which halves what a column of new
// loaders costs to set up when a folder in view is ticked.
const STEPS_PER_TURN = 12;
const STEP_MS = 1000 / STEPS_PER_TURN;
/** The fade of a pulsing loader: from full to half opacity and back, every two turns. */
const STEPS_PER_PULSE = 2 * STEPS_PER_TURN;

interface Turning {
  icon: SVGSVGElement;
  pulse: boolean;
}

/** Every loader shown, and those of them in view, which alone are turned. */
const shown = new Map<Element, Turning>();
const turning = new Set<Turning>();
let step = 0;
let timer: ReturnType<typeof setInterval> | null = null;

// Loaders out of view (the rows drawn beyond the edges of a scrolled list) are not turned: each
// turn of a loader is a change of style that the page applies in its next frame. Where there is
// no way to tell (a test's document), every loader is turned.
const inView =
  typeof IntersectionObserver === "undefined"
    ? null
    : new IntersectionObserver((entries) => {
        for (const e of entries) {
          const t = shown.get(e.target);
          if (!t) continue;
          if (e.isIntersecting) {
            show(t);
            turning.add(t);
          } else {
            turning.delete(t);
          }
        }
      });

function show(t: Turning): void {
  t.icon.style.transform = `rotate(${(step % STEPS_PER_TURN) * (360 / STEPS_PER_TURN)}deg)`;
  if (t.pulse) t.icon.style.opacity = String(0.75 + 0.25 * Math.cos((2 * Math.PI * (step % STEPS_PER_PULSE)) / STEPS_PER_PULSE));
}

function advance(): void {
  step = (step + 1) % STEPS_PER_PULSE;
  for (const t of turning) show(t);
}

/** Turns the icon (and fades it with `pulse`) while it is shown and in view; the timer runs while any is shown. */
function useTurning(icon: RefObject<SVGSVGElement | null>, pulse: boolean): void {
  useLayoutEffect(() => {
    const el = icon.current;
    if (!el) return;
    const t: Turning = { icon: el, pulse };
    show(t);
    shown.set(el, t);
    if (inView) inView.observe(el);
    else turning.add(t);
    timer ??= setInterval(advance, STEP_MS);
    return () => {
      inView?.unobserve(el);
      shown.delete(el);
      turning.delete(t);
      if (shown.size === 0 && timer !== null) {
        clearInterval(timer);
        timer = null;
      }
    };
  }, [icon, pulse]);
}

/** A turning loader; `pulse` adds the slow fade used in the tree's count cell. */
export function Spinner({ size = 14, pulse = false, label = "Loading" }: { size?: number; pulse?: boolean; label?: string }) {
  const icon = useRef<SVGSVGElement>(null);
  useTurning(icon, pulse);
  return (
    <span role="status" aria-label={label} className="inline-flex text-blue-400">
      <LoaderCircle ref={icon} size={size} className={pulse ? "will-change-[transform,opacity]" : "will-change-transform"} aria-hidden />
    </span>
  );
}
