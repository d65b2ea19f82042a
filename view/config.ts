// Settings compiled in by the build; nothing is read at run time.

function baseUrl(value: string | undefined, fallback: string): string {
  return (value || fallback).replace(/\/+$/, '');
}

/** Scheme and host of the game backend; request paths follow it directly. */
export const BACKEND_BASE_URL = baseUrl(
  import.meta.env.VITE_STARVANE_BACKEND_URL,
  'http://127.0.0.1:8787',
);

/** Scheme and host of the game's web site. */
export const WEBSITE_BASE_URL = baseUrl(
  import.meta.env.VITE_STARVANE_WEBSITE_URL,
  'http://127.0.0.1:8787',
);
