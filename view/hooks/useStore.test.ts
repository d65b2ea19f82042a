import { describe, expect, test } from 'vitest';
import { sameValue } from './useStore';

describe('what reads the same', () => {
  const when = new Date(0);
  test.each([
    [{ a: 1, b: [1, { c: 'x' }] }, { b: [1, { c: 'x' }], a: 1 }, true],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [{ a: undefined }, { b: undefined }, false],
    [[1, 2], { 0: 1, 1: 2 }, false],
    [[1, 2], [2, 1], false],
    [{ at: when }, { at: when }, true],
    [{ at: new Date(0) }, { at: new Date(0) }, false],
    [{ run: () => 1 }, { run: () => 1 }, false],
    [Number.NaN, Number.NaN, true],
    [null, {}, false],
  ])('%j and %j: %s', (a, b, same) => {
    expect(sameValue(a, b)).toBe(same);
  });
});
