import { FolderOpen } from "lucide-react";
import type { RecentWorkspace } from "../../lib/bridge/types";
import { pathBaseName } from "../tree/format";

interface WelcomeScreenProps {
  handleChooseDirectory: () => void;
  recentWorkspaces: RecentWorkspace[];
  setDir: (path: string) => void;
}

/** The sidebar with no folder open: logo, the open button and the recent folders. */
export function WelcomeScreen({ handleChooseDirectory, recentWorkspaces, setDir }: WelcomeScreenProps) {
  return (
    <div className="flex h-full flex-col items-center justify-center bg-gray-800 px-10 text-center text-white">
      <h1 className="flex items-center gap-2 text-2xl font-bold">
        <img src="/logo.png" alt="Vantrel" width={32} height={32} className="h-8 w-8" />
        Vantrel
      </h1>
      <p className="mt-2.5 mb-5 text-sm">Open a folder to start analyzing your codebase.</p>
      <div className="flex flex-wrap gap-2.5">
        <button
          type="button"
          onClick={handleChooseDirectory}
          className="flex cursor-pointer items-center rounded border border-gray-600 bg-gray-700 px-4 py-2 text-white hover:bg-gray-600"
        >
          <FolderOpen size={16} aria-hidden />
          &nbsp;Open Folder
        </button>
      </div>
      <hr className="mt-10 mb-5 w-full border-0 border-t border-gray-700" />
      {recentWorkspaces.length > 0 && (
        <div className="flex w-full flex-col gap-2">
          <h2 className="text-left text-gray-300">Recent workspaces</h2>
          <ul className="flex flex-col gap-1">
            {recentWorkspaces.map((w) => (
              <li key={w.path}>
                <button
                  type="button"
                  title={w.path}
                  onClick={() => setDir(w.path)}
                  className="w-full cursor-pointer truncate text-left text-blue-300 hover:underline"
                >
                  {pathBaseName(w.path)}
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
