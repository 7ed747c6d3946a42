// The stored form of a preview: the standard Base64 text (with padding, no data-URL prefix) of
// the JPEG blob behind an object URL.

const CHUNK = 0x8000;

export function base64Of(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(binary);
}

/** Reads the blob behind an object URL as Base64. */
export async function previewBase64(url: string, fetchUrl: typeof fetch = fetch): Promise<string> {
  const response = await fetchUrl(url);
  const blob = await response.blob();
  return base64Of(new Uint8Array(await blob.arrayBuffer()));
}
