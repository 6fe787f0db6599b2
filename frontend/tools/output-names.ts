// File names of the built assets: stem-<8-character hash>.ext. The display
// font keeps the plain stem "fraunces" whatever the package calls its file.
interface AssetInfo {
  names?: string[];
  name?: string;
}

function stemOf(info: AssetInfo): string {
  const name = info.names?.[0] ?? info.name ?? "asset";
  return name.startsWith("fraunces") ? "fraunces" : "[name]";
}

export const outputNames = {
  entryFileNames: "assets/[name]-[hash].js",
  chunkFileNames: "assets/[name]-[hash].js",
  assetFileNames: (info: AssetInfo) => `assets/${stemOf(info)}-[hash][extname]`,
};
