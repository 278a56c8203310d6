import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import boundaries from "eslint-plugin-boundaries";
import globals from "globals";

// Layers of the page, lowest first: lib/ (records, the bridge, queries,
// rules without markup) and components/ (shared markup) are shared;
// each folder of features/ is one screen's own code and never reaches into
// another feature; app/ composes the features into the page. Imports only
// point down. main.tsx, the entry, belongs to no layer.
const layers = [
  { type: "app", pattern: "src/app" },
  { type: "feature", pattern: "src/features/*", capture: ["name"] },
  { type: "components", pattern: "src/components" },
  { type: "lib", pattern: "src/lib" },
];

const allowed = (from, to) => ({ from: { element: { type: from } }, allow: { to: { element: { types: to } } } });

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { boundaries },
    settings: {
      "boundaries/elements": layers,
      "import/resolver": { node: { extensions: [".ts", ".tsx"] } },
    },
    rules: {
      "boundaries/dependencies": [
        "error",
        {
          default: "disallow",
          message:
            "{{ from.element.types.[0] }} may not import {{ to.element.types.[0] }}: imports point down (app → features → components → lib), and a feature never imports another",
          policies: [
            allowed("app", ["feature", "components", "lib"]),
            allowed("feature", ["components", "lib"]),
            allowed("components", ["lib"]),
          ],
        },
      ],
    },
  },
);
