// eslint.config.mjs at the repository root, when ESLint (9 or later, flat
// configuration) runs from the root (package.json there). Paths in
// `ignores` are relative to this file; for a front end with its package.json
// in web/, use web.eslint.config.example.mjs instead.
import tseslint from 'typescript-eslint'

export default [
  // Written by marlix: marlix -check compares it byte for byte, so no lint
  // fix may touch it.
  { ignores: ['web/src/api/dict.ts'] },
  ...tseslint.configs.recommended,
]
