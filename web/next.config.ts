import type { NextConfig } from "next";

// A static export compiled into the executable: no server at run time, so images are served
// as they are and headers, rewrites and middleware would do nothing.
const config: NextConfig = {
  output: "export",
  images: { unoptimized: true },
  reactStrictMode: true,
  devIndicators: false,
  poweredByHeader: false,
};

export default config;
