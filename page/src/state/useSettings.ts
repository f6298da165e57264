import { useCallback, useEffect, useRef, useState } from "react";
import { getSettings, updateSettings } from "../lib/bridge/commands";
import type { ApplicationSettings } from "../lib/bridge/types";

/** The user's settings, fetched once when the page starts; null until (and unless) they arrive. */
export function useSettings() {
  const [settings, setSettings] = useState<ApplicationSettings | null>(null);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void getSettings().then(({ settings: received, error }) => {
      if (error) console.error("Error fetching settings:", error);
      else setSettings(received);
    });
  }, []);

  const saveSettings = useCallback((next: ApplicationSettings) => {
    setSettings(next);
    // A failure has already been written to the console by the bridge.
    void updateSettings(next);
  }, []);

  return { settings, saveSettings };
}
