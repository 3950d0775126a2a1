// web/eslint.config.mjs, when ESLint (9 or later, flat configuration) runs
// from web/ (package.json there). Paths in `ignores` are relative to this
// file, so the module is src/api/dict.ts here.
import tseslint from 'typescript-eslint'

export default [
  // Written by marlix: marlix -check compares it byte for byte, so no lint
  // fix may touch it.
  { ignores: ['src/api/dict.ts'] },
  ...tseslint.configs.recommended,
]
