import { useEffect, useState } from "react";
import { checkForUpdate } from "../../lib/bridge/facilities";
import { runUpdateFlow } from "./updateFlow";

/** A band offering the update on offer, checked once per showing; nothing when none or on failure. */
export function UpdateBanner() {
  const [available, setAvailable] = useState(false);
  useEffect(() => {
    let live = true;
    checkForUpdate().then(
      (update) => {
        if (live) setAvailable(update !== null);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  if (!available) return null;
  return (
    <div className="flex items-center gap-4 rounded-md border border-green-500 bg-green-500/10 px-4 py-3 text-sm text-white">
      <span>An update is available! ✨</span>
      <button
        type="button"
        onClick={() => void runUpdateFlow(true)}
        className="cursor-pointer rounded bg-green-600 px-3 py-1 font-medium hover:bg-green-500"
      >
        Update Now
      </button>
    </div>
  );
}
