import { checkForUpdate, confirmDialog, relaunchApp, type Update } from "../../lib/bridge/facilities";

/** The text of a failure: an error's message, or the rejected value as text. */
function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export function updateQuestion(update: Update): string {
  return [
    "Update available!",
    "",
    `Version: ${update.version}`,
    "Release Notes:",
    update.body ? update.body : "No release notes provided.",
    "",
    "Download and install now?",
  ].join("\n");
}

/**
 * Checks for an update, asks (unless `skipFirstQuestion`), downloads and installs it, and offers
 * a restart. Every outcome ends in a message box; nothing is thrown.
 */
export async function runUpdateFlow(skipFirstQuestion = false): Promise<void> {
  let update: Update;
  try {
    const found = await checkForUpdate();
    if (!found) {
      console.log("No update found.");
      window.alert("You are running the latest version.");
      return;
    }
    update = found;
    if (!skipFirstQuestion) {
      const accepted = await confirmDialog(updateQuestion(update), "Update Found");
      if (!accepted) {
        console.log("Update cancelled by user.");
        window.alert("Update cancelled by user.");
        return;
      }
    }
  } catch (err) {
    console.error("Failed to check for updates:", err);
    window.alert(`Failed to check for updates: ${errorText(err)}`);
    return;
  }
  try {
    await update.downloadAndInstall();
    const restart = await confirmDialog("Update installed successfully. Restart now to apply?", "Restart Required");
    if (restart) await relaunchApp();
    else window.alert("Update installed. Please restart the application later to apply the changes.");
  } catch (err) {
    console.error("Update installation failed:", err);
    window.alert(`Failed to install update: ${errorText(err)}`);
  }
}
