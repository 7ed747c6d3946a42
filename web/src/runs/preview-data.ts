// Preview images of a run: the object URLs the pipeline hands over, with the blobs behind them
// kept here, so that a preview is stored by reading its blob (the page's policy lets nothing
// fetch blob: addresses).

const CHUNK = 0x8000;
const blobs = new Map<string, Blob>();

/** Standard Base64 with padding. */
export function base64Of(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(binary);
}

/** An object URL for a preview blob, readable with `previewBase64` until it is revoked. */
export function createPreviewUrl(blob: Blob): string {
  const url = URL.createObjectURL(blob);
  blobs.set(url, blob);
  return url;
}

export function revokePreviewUrl(url: string): void {
  blobs.delete(url);
  URL.revokeObjectURL(url);
}

/** The Base64 text of the preview behind a URL made by `createPreviewUrl`. */
export async function previewBase64(url: string): Promise<string> {
  const blob = blobs.get(url);
  if (!blob) throw new Error(`no preview behind ${url}`);
  return base64Of(new Uint8Array(await blob.arrayBuffer()));
}
