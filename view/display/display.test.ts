import { describe, expect, test } from 'vitest';
import {
  dotClass,
  formatAgo,
  formatDuration,
  formatNumber,
  pillClass,
  refillEstimate,
  secondsUntil,
  statusTone,
} from '.';

describe('formatNumber', () => {
  test.each([
    [null, '—'],
    [undefined, '—'],
    [0, '0'],
    [950, '950'],
    [1234, '1,234'],
    [1234567, '1,234,567'],
    [2.5, '2.5'],
    [0.12345, '0.123'],
    [0.0005, '0.001'],
    [-0.0005, '-0.001'],
    [1.10009, '1.1'],
    [-5000, '-5,000'],
    ['2500', '2,500'],
  ])('%s → %s', (value, text) => {
    expect(formatNumber(value)).toBe(text);
  });
});

describe('formatDuration', () => {
  test.each([
    [-30, '0s'],
    [0, '0s'],
    [0.4, '0s'],
    [5, '5s'],
    [59.9, '59s'],
    [60, '1m 00s'],
    [61.5, '1m 01s'],
    [3599, '59m 59s'],
    [3600, '1h 00m'],
    [3661, '1h 01m'],
    [86400, '24h 00m'],
    [172800, '48h 00m'],
    [Number.NaN, '0s'],
  ])('%s s → %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('formatAgo', () => {
  const now = Date.parse('2030-06-01T12:00:00Z');
  test.each([
    [-10, 'just now'],
    [59, 'just now'],
    [59.9, 'just now'],
    [60, '1m ago'],
    [3599, '59m ago'],
    [3600, '1h ago'],
    [86399, '23h ago'],
    [86400, '1d ago'],
    [40 * 86400, '40d ago'],
  ])('%s s old → %s', (age, text) => {
    expect(formatAgo(new Date(now - age * 1000).toISOString(), now)).toBe(text);
  });

  test('an unreadable date shows as missing', () => {
    expect(formatAgo('not a date', now)).toBe('—');
  });
});

describe('secondsUntil', () => {
  const now = Date.parse('2030-06-01T12:00:00Z');
  test.each([
    ['2030-06-01T12:00:12.500Z', 12.5],
    ['2030-06-01T11:59:58Z', 0],
    [null, null],
    [undefined, null],
    ['garbage', null],
  ])('%s → %s', (instant, seconds) => {
    expect(secondsUntil(instant, now)).toBe(seconds);
  });
});

describe('refill estimate', () => {
  test.each([
    [50, 100, 3, '17m 00s'],
    [99.5, 100, 1, '1m 00s'],
    [0, 1000, 0.5, '33h 20m'],
    [100, 100, 0, 'full'],
    [120, 100, 5, 'full'],
    [100, 100, -1, 'full'],
    [10, 100, 0, null],
    [10, 100, -2, null],
    [10, null, 5, null],
    [100, 100, null, null],
    [null, 100, 5, null],
  ])('%s of %s at %s/min → %s', (c, x, r, result) => {
    expect(refillEstimate(c, x, r)).toBe(result);
  });
});

describe('status tone', () => {
  test.each([
    ['Traveling', 's-blue', 'tone-blue'],
    ['In Repair', 's-amber', 'tone-amber'],
    ['Cryo Detention', 's-cyan', 'tone-cyan'],
    ['Docked', 's-ok', 'tone-green'],
    ['traveling', 's-ok', 'tone-green'],
    ['In Repair ', 's-ok', 'tone-green'],
  ])('%s → %s, %s', (status, dot, pill) => {
    const tone = statusTone(status);
    expect([dotClass(tone), pillClass(tone)]).toEqual([dot, pill]);
  });
});
