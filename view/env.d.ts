/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_STARVANE_BACKEND_URL?: string;
  readonly VITE_STARVANE_WEBSITE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
