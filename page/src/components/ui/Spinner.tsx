import { LoaderCircle } from "lucide-react";

/** A turning loader; `pulse` adds the slow fade used in the tree's count cell. */
export function Spinner({ size = 14, pulse = false, label = "Loading" }: { size?: number; pulse?: boolean; label?: string }) {
  return (
    <span role="status" aria-label={label} className={`inline-flex text-blue-400 ${pulse ? "animate-pulse" : ""}`}>
      <LoaderCircle size={size} className="animate-spin" aria-hidden />
    </span>
  );
}
