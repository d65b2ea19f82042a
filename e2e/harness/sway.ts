// A headless sway, the Wayland compositor with layer-shell, on the test desktop's session bus.
// sway will not run as root, so it runs as the unprivileged user "nobody" in a runtime folder of its
// own; its clients (the companion, a terminal, grim) may be root, which may use any socket.
import { execFileSync } from 'node:child_process';
import { chownSync, existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import { dirname, join } from 'node:path';
import { binary } from './companion.js';
import type { Desktop } from './desktop.js';
import { start, until, waitForLine, type Running } from './processes.js';

const nobody = 65534;
export const output = { name: 'HEADLESS-1', width: 1280, height: 800 };

export interface Sway {
  // The test desktop's environment for Wayland clients: WAYLAND_DISPLAY set, DISPLAY gone.
  env: NodeJS.ProcessEnv;
  // A sway command, e.g. "focus" or a query with type.
  message: (type: string, ...command: string[]) => string;
  // The output as the compositor shows it.
  screenshot: (file: string) => void;
  // Starts an ordinary window (a terminal) and waits until it has the focus.
  focusedWindow: () => Promise<Running>;
  // A pointer, which a headless compositor otherwise lacks; its coordinates span `width` × `height`
  // of the layout (the first output unless told otherwise).
  pointer: (width?: number, height?: number) => Promise<Pointer>;
  // Adds a second output of the same size right of the first; the layout's width afterwards.
  secondOutput: () => Promise<number>;
  stop: () => Promise<void>;
}

export interface Pointer {
  move: (x: number, y: number) => Promise<void>;
  click: () => Promise<void>;
  press: () => Promise<void>;
  release: () => Promise<void>;
  // Takes the pointer away again, and the cursor that screenshots would otherwise show.
  stop: () => Promise<void>;
}

export interface TreeNode {
  name?: string | null;
  app_id?: string | null;
  focused?: boolean;
  nodes?: TreeNode[];
  floating_nodes?: TreeNode[];
}

export function* treeNodes(node: TreeNode): Generator<TreeNode> {
  yield node;
  for (const child of [...(node.nodes ?? []), ...(node.floating_nodes ?? [])]) yield* treeNodes(child);
}

export function focusedAppId(tree: TreeNode): string | null | undefined {
  for (const node of treeNodes(tree)) if (node.focused) return node.app_id;
  return undefined;
}

export async function startSway(desktop: Desktop): Promise<Sway> {
  const dir = mkdtempSync(join(tmpdir(), 'sv-sway-'));
  const config = join(dir, 'config');
  writeFileSync(config, `output ${output.name} resolution ${output.width}x${output.height} position 0 0\nxwayland disable\n`);
  const asRoot = userInfo().uid === 0;
  if (asRoot) {
    chownSync(dir, nobody, nobody);
    chownSync(config, nobody, nobody);
  }
  const swayEnv = {
    PATH: process.env.PATH,
    HOME: dir,
    XDG_RUNTIME_DIR: dir,
    WLR_BACKENDS: 'headless',
    WLR_LIBINPUT_NO_DEVICES: '1',
    // No GPU here: sway paints with pixman.
    WLR_RENDERER: 'pixman',
  };
  const command = asRoot
    ? ['setpriv', `--reuid=${nobody}`, `--regid=${nobody}`, '--clear-groups', '--', 'sway', '-c', config]
    : ['sway', '-c', config];
  const sway = start(command[0]!, command.slice(1), { env: swayEnv });
  const running: Running[] = [sway];
  const stop = async () => {
    for (const process of running.reverse()) await process.stop();
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const socket = await until(
      () => (existsSync(join(dir, 'wayland-1')) ? join(dir, 'wayland-1') : undefined),
      `sway's socket; sway said:\n${sway.output()}`,
    );
    const ipc = await until(() => readdirSync(dir).find((name) => name.startsWith('sway-ipc.')), "sway's command socket");
    const env: NodeJS.ProcessEnv = { ...desktop.env, WAYLAND_DISPLAY: socket, SWAYSOCK: join(dir, ipc) };
    delete env.DISPLAY;
    delete env.GDK_BACKEND;
    const message = (type: string, ...args: string[]) =>
      execFileSync('swaymsg', ['-t', type, ...args], { env, encoding: 'utf8' });
    return {
      env,
      message,
      screenshot: (file) => execFileSync('grim', ['-o', output.name, file], { env }),
      focusedWindow: async () => {
        const terminal = start('foot', ['--app-id', 'sv-terminal'], { env: { ...env, SHELL: '/bin/sh' } });
        running.push(terminal);
        await until(() => (message('get_tree').includes('"app_id": "sv-terminal"') ? true : undefined), 'the terminal');
        await until(() => (focusedAppId(JSON.parse(message('get_tree'))) === 'sv-terminal' ? true : undefined), 'the terminal to have the focus');
        return terminal;
      },
      secondOutput: async () => {
        message('command', 'create_output');
        const added = await until(() => {
          const outputs = JSON.parse(message('get_outputs')) as { name: string }[];
          return outputs.find((one) => one.name !== output.name)?.name;
        }, 'the second output');
        message('command', `output ${added} resolution ${output.width}x${output.height} position ${output.width} 0`);
        return output.width * 2;
      },
      pointer: async (width = output.width, height = output.height) => {
        const tool = start(join(dirname(binary), 'wayland-pointer'), [String(width), String(height)], {
          env,
          stdio: ['pipe', 'pipe', 'pipe'],
        });
        running.push(tool);
        const send = async (command: string) => {
          const answered = waitForLine(tool, (line) => line === 'ok');
          tool.child.stdin!.write(`${command}\n`);
          await answered;
        };
        return {
          move: (x, y) => send(`move ${Math.round(x)} ${Math.round(y)}`),
          click: () => send('click'),
          press: () => send('press'),
          release: () => send('release'),
          stop: async () => {
            tool.child.stdin!.end();
            await tool.exited;
          },
        };
      },
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
