/** "~" + thousands with two decimals + "k": 1234 gives "~1.23k", 0 gives "~0.00k". */
export function formatTokens(count: number): string {
  return `~${(Math.abs(count) / 1000).toFixed(2)}k`;
}

/** The last piece of a path split on "/" and "\"; empty for "" and for a trailing separator. */
export function pathBaseName(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? "";
}
