import { defineConfig } from 'vitest/config';

// Each file drives its own companion on its own display; one at a time keeps two cores calm.
export default defineConfig({
  test: {
    include: ['tests/**/*.test.ts'],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 90_000,
  },
});
