import { useEffect, useMemo, useRef } from "react";
import { calculateTokensForFiles } from "../../lib/bridge/commands";
import { sumTokens, type SelectedFileEntry } from "./selection";
import { countSelectedTokens } from "./tokenCounting";

/**
 * Starts a counting run after every change of the selection list and gives the token total,
 * which is always the sum of the known counts of the list's file entries (0 when empty): it is
 * derived from the list, so it follows every merge and every deselection at once.
 */
export function useTokenCounting(
  selectedFiles: SelectedFileEntry[],
  setSelectedFiles: (update: (current: SelectedFileEntry[]) => SelectedFileEntry[]) => void,
): number {
  const claimed = useRef(new Set<string>()).current;
  useEffect(() => {
    void countSelectedTokens(selectedFiles, {
      calculate: calculateTokensForFiles,
      updateSelectedFiles: setSelectedFiles,
      claimed,
    });
  }, [selectedFiles, setSelectedFiles, claimed]);
  return useMemo(() => sumTokens(selectedFiles), [selectedFiles]);
}
