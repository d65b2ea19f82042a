import { defineConfig } from 'vitest/config';

// Measurements under bench/, not tests: they print figures and assert nothing (bench/*.sh).
export default defineConfig({
  test: {
    root: '..',
    include: ['bench/*.measure.ts'],
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
