import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { CHIME_PERIOD_MS, ChimePlayer, SOUNDING_MS } from './chime';

/** Stands in for the web view's audio output, recording what gets scheduled on it. */
class FakeAudioContext {
  state: AudioContextState = 'running';
  currentTime = 10;
  readonly destination = { name: 'speakers' };
  readonly tones: {
    type?: string;
    frequency: number;
    gain: [string, number, number][];
    start?: number;
    stop?: number;
    route: unknown[];
  }[] = [];
  readonly resume = vi.fn(async () => {
    this.state = 'running';
  });
  readonly close = vi.fn(async () => {
    this.state = 'closed';
  });
  readonly suspend = vi.fn(async () => {
    this.state = 'suspended';
  });

  createOscillator() {
    const tone: FakeAudioContext['tones'][number] = { frequency: 0, gain: [], route: [] };
    this.tones.push(tone);
    const oscillator = {
      set type(value: string) {
        tone.type = value;
      },
      frequency: {
        set value(hz: number) {
          tone.frequency = hz;
        },
      },
      connect: (stage: { ramps: typeof tone.gain; tone?: typeof tone }) => {
        stage.tone = tone;
        tone.gain = stage.ramps;
        tone.route.push('gain');
      },
      start: (at: number) => (tone.start = at),
      stop: (at: number) => (tone.stop = at),
    };
    return oscillator;
  }

  createGain() {
    const stage: { ramps: [string, number, number][]; tone?: FakeAudioContext['tones'][number] } = {
      ramps: [],
    };
    const record = (kind: string) => (value: number, at: number) => stage.ramps.push([kind, value, at]);
    return Object.assign(stage, {
      gain: { setValueAtTime: record('set'), exponentialRampToValueAtTime: record('exp') },
      connect: (target: unknown) => stage.tone?.route.push(target),
    });
  }
}

let contexts: FakeAudioContext[];
let player: ChimePlayer | null;
const makeContext = () => {
  const ctx = new FakeAudioContext();
  contexts.push(ctx);
  return ctx as unknown as AudioContext;
};
const ctx = () => contexts[0]!;

beforeEach(() => {
  vi.useFakeTimers();
  contexts = [];
  player = null;
});

afterEach(() => {
  player?.dispose();
  vi.useRealTimers();
});

describe('one chime', () => {
  test('an 880 Hz tone, then 0.26 s later a 1320 Hz one, each heard for 0.24 s', () => {
    player = new ChimePlayer(makeContext);
    player.chime();
    const tones = ctx().tones.map((tone) => ({
      ...tone,
      gain: tone.gain.map(([kind, value, at]) => [kind, value, Number(at.toFixed(6))]),
      start: Number(tone.start?.toFixed(6)),
      stop: Number(tone.stop?.toFixed(6)),
    }));
    expect(tones).toEqual([
      {
        type: 'sine',
        frequency: 880,
        gain: [
          ['set', 0.0001, 10],
          ['exp', 0.35, 10.02],
          ['exp', 0.0001, 10.22],
        ],
        start: 10,
        stop: 10.24,
        route: ['gain', ctx().destination],
      },
      {
        type: 'sine',
        frequency: 1320,
        gain: [
          ['set', 0.0001, 10.26],
          ['exp', 0.35, 10.28],
          ['exp', 0.0001, 10.48],
        ],
        start: 10.26,
        stop: 10.5,
        route: ['gain', ctx().destination],
      },
    ]);
  });

  test('without audio output the player stays silent', () => {
    player = new ChimePlayer(() => null);
    expect(() => {
      player?.start();
      vi.advanceTimersByTime(3000);
    }).not.toThrow();
  });
});

describe('repetition', () => {
  const chimes = () => ctx().tones.length / 2;

  test('start plays at once and every 1400 ms; a second start adds no second timer', () => {
    player = new ChimePlayer(makeContext);
    player.start();
    player.start();
    expect(chimes()).toBe(1);
    vi.advanceTimersByTime(2800);
    expect(chimes()).toBe(3);
    player.stop();
    player.stop();
    vi.advanceTimersByTime(5000);
    expect(chimes()).toBe(3);
  });
});

describe('unlocking and disposing', () => {
  test('a pointer-down or key-down resumes a suspended context and creates a missing one', () => {
    let offered = false;
    player = new ChimePlayer(() => (offered ? makeContext() : null));
    expect(contexts).toHaveLength(0);
    offered = true;
    window.dispatchEvent(new Event('pointerdown'));
    expect(contexts).toHaveLength(1);
    ctx().state = 'suspended';
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    expect(ctx().resume).toHaveBeenCalledOnce();
  });

  test('after dispose the context is closed and a touch neither creates nor resumes one', () => {
    player = new ChimePlayer(makeContext);
    player.start();
    player.dispose();
    expect(ctx().close).toHaveBeenCalledOnce();
    ctx().state = 'suspended';
    window.dispatchEvent(new Event('pointerdown'));
    vi.advanceTimersByTime(5000);
    expect(contexts).toHaveLength(1);
    expect(ctx().resume).not.toHaveBeenCalled();
    expect(ctx().tones).toHaveLength(2);
  });
});

describe('the audio context runs only while a chime sounds', () => {
  const awake = () => contexts.length === 1 && ctx().state === 'running';

  test('none is made before the first chime', () => {
    player = new ChimePlayer(makeContext);
    vi.advanceTimersByTime(60_000);
    expect(contexts).toHaveLength(0);
  });

  test('it stays awake while the chime repeats, sleeps once the last tones have played out, and wakes for the next alarm', async () => {
    player = new ChimePlayer(makeContext);
    player.start();
    await vi.advanceTimersByTimeAsync(CHIME_PERIOD_MS * 3);
    expect(awake()).toBe(true);
    expect(ctx().suspend).not.toHaveBeenCalled();

    player.stop(); // 0 ms after the fourth chime began
    await vi.advanceTimersByTimeAsync(SOUNDING_MS - 1);
    expect(ctx().suspend).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(ctx().suspend).toHaveBeenCalledOnce();
    expect(ctx().state).toBe('suspended');

    await vi.advanceTimersByTimeAsync(60_000);
    player.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(ctx().resume).toHaveBeenCalledOnce();
    expect(awake()).toBe(true);
    expect(contexts).toHaveLength(1);
  });

  test('a single chime sleeps after its own tones', async () => {
    player = new ChimePlayer(makeContext);
    player.chime();
    await vi.advanceTimersByTimeAsync(SOUNDING_MS - 1);
    expect(ctx().state).toBe('running');
    await vi.advanceTimersByTimeAsync(1);
    expect(ctx().state).toBe('suspended');
  });

  test('stopping soon after a chime waits for that chime’s tones, not a full period', async () => {
    player = new ChimePlayer(makeContext);
    player.start();
    await vi.advanceTimersByTimeAsync(CHIME_PERIOD_MS + 300);
    player.stop();
    await vi.advanceTimersByTimeAsync(SOUNDING_MS - 301);
    expect(ctx().state).toBe('running');
    await vi.advanceTimersByTimeAsync(1);
    expect(ctx().state).toBe('suspended');
  });

  test('a touch while all is quiet unlocks the context and lets it sleep again; a touch while ringing does not', async () => {
    player = new ChimePlayer(makeContext);
    window.dispatchEvent(new Event('pointerdown'));
    await vi.advanceTimersByTimeAsync(0);
    expect(contexts).toHaveLength(1);
    expect(ctx().state).toBe('suspended');

    player.start();
    window.dispatchEvent(new Event('pointerdown'));
    await vi.advanceTimersByTimeAsync(CHIME_PERIOD_MS);
    expect(ctx().state).toBe('running');
    expect(ctx().suspend).toHaveBeenCalledOnce();
  });

  test('a context the web view holds suspended is woken by a touch, then sleeps; once asleep, touches leave it be', async () => {
    const held = () => {
      const made = makeContext() as unknown as FakeAudioContext;
      made.state = 'suspended';
      return made as unknown as AudioContext;
    };
    player = new ChimePlayer(held);
    window.dispatchEvent(new Event('pointerdown'));
    await vi.advanceTimersByTimeAsync(0);
    expect(ctx().resume).toHaveBeenCalledOnce();
    expect(ctx().suspend).toHaveBeenCalledOnce();

    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    window.dispatchEvent(new Event('pointerdown'));
    await vi.advanceTimersByTimeAsync(0);
    expect(ctx().resume).toHaveBeenCalledOnce();
    expect(ctx().suspend).toHaveBeenCalledOnce();
    expect(ctx().state).toBe('suspended');
  });

  test('disposing a sleeping player closes its context', async () => {
    player = new ChimePlayer(makeContext);
    player.chime();
    await vi.advanceTimersByTimeAsync(SOUNDING_MS);
    player.dispose();
    expect(ctx().close).toHaveBeenCalledOnce();
    await vi.advanceTimersByTimeAsync(SOUNDING_MS);
    expect(ctx().suspend).toHaveBeenCalledOnce();
  });
});
