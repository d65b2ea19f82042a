// The shell's secret store (the desktop keyring). Failures come back as the shell's bare texts.
import { invoke } from './bridge';

export async function readSecret(key: string): Promise<string | null> {
  return invoke('plugin:secret|get', { key });
}

export async function writeSecret(key: string, value: string): Promise<void> {
  await invoke('plugin:secret|set', { key, value });
}

export async function deleteSecret(key: string): Promise<void> {
  await invoke('plugin:secret|delete', { key });
}
