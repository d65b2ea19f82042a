/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_STARVANE_BACKEND_URL?: string;
  readonly VITE_STARVANE_WEBSITE_URL?: string;
  /** "1" in test builds: the page keeps a census of its timers, listeners and structures. */
  readonly VITE_STARVANE_CENSUS?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
