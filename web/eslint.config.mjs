// Lint rules of the web application: TypeScript's recommended set, React's hook rules, and the
// order of rooms (a room imports only rooms below it; shipped code never imports test support).
import path from "node:path";

import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const WEB = import.meta.dirname;
// Lowest first; rooms of one rank do not import each other.
const ROOMS = [["bridge", "ui"], ["analysis"], ["runs"], ["editor"], ["frame"], ["projects"], ["app"]];
const RANK = new Map(ROOMS.flatMap((rooms, rank) => rooms.map((room) => [room, rank])));

/** The room of a path relative to web/ ("src/<room>/..."), or "test-support", or null. */
function roomOf(relative) {
  const parts = relative.split(path.sep);
  if (parts[0] === "test-support") return "test-support";
  return parts[0] === "src" && parts.length > 2 ? parts[1] : null;
}

function targetOf(specifier, file) {
  if (specifier.startsWith("@/")) return path.join("src", specifier.slice(2));
  if (specifier.startsWith("@test-support/")) return path.join("test-support", specifier.slice("@test-support/".length));
  if (specifier.startsWith(".")) return path.relative(WEB, path.resolve(path.dirname(file), specifier));
  return null;
}

const roomOrder = {
  meta: { type: "problem", schema: [], messages: { up: "{{from}} imports {{to}}, a room above it", support: "shipped code imports test support" } },
  create(context) {
    const file = context.filename;
    const from = roomOf(path.relative(WEB, file));
    if (from === null || from === "test-support") return {};
    const isTest = /\.test\.tsx?$/.test(file);
    const check = (node) => {
      if (!node.source || typeof node.source.value !== "string") return;
      const target = targetOf(node.source.value, file);
      const to = target && roomOf(target);
      if (!to || to === from) return;
      if (to === "test-support") {
        if (!isTest) context.report({ node: node.source, messageId: "support" });
      } else if ((RANK.get(to) ?? -1) > (RANK.get(from) ?? Infinity) || (RANK.get(to) === RANK.get(from) && to !== from)) {
        context.report({ node: node.source, messageId: "up", data: { from, to } });
      }
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check, ImportExpression: check };
  },
};

export default tseslint.config(
  { ignores: ["out/**", ".next/**", "node_modules/**", "test-results/**", "playwright-report/**", "public/**", "next-env.d.ts"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx,mjs}"],
    plugins: { "react-hooks": reactHooks, velmora: { rules: { "room-order": roomOrder } } },
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      "velmora/room-order": "error",
    },
  },
  {
    files: ["src/**/*.{ts,tsx}", "test-support/**/*.{ts,tsx}"],
    rules: { "react-hooks/rules-of-hooks": "error", "react-hooks/exhaustive-deps": "error" },
  },
  // Playwright fixtures take their options as an empty pattern.
  { files: ["e2e/**/*.ts", "bench/**/*.ts"], rules: { "no-empty-pattern": "off" } },
  { files: ["*.{ts,mjs}", "scripts/**/*.mjs", "e2e/**/*.ts", "bench/**/*.ts"], languageOptions: { globals: { ...globals.node } } },
);
