// ESLint over our own scripts: the pages' modules (browser) and the browser tests
// and benchmark (Node.js). The vendored libraries are published as they are.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['dist/vendor/**', 'node_modules/**', 'build/**', 'var/**'] },
  js.configs.recommended,
  {
    files: ['dist/js/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.browser },
  },
  // Node.js, and the functions these hand to the page to run there.
  {
    files: ['**/*.mjs'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.node, ...globals.browser },
    },
  },
  {
    rules: {
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', caughtErrors: 'none' }],
    },
  },
];
