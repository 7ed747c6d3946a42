// The root layout: the page's metadata and viewport, and what every page shows around its content
// (title bar with the engine menu, toasts, the engine test's toast, the automation hooks).
import type { Metadata, Viewport } from "next";
import type * as React from "react";

import { AutomationHooks } from "@/frame/automation-hooks";
import { EngineMenu } from "@/frame/engine-menu";
import { ModelPreparationToast } from "@/frame/model-preparation-toast";
import { TitleBar } from "@/frame/title-bar";
import { Toaster } from "@/ui/toaster";
import { preloadInterLatin } from "@/ui/font-preload";
import "@/ui/fonts.css";
import "@/ui/globals.css";

export const metadata: Metadata = {
  title: "Velmora Studio",
  description: "Analisi locale · Privacy nativa",
  icons: {
    icon: [
      { url: "/favicon.ico", sizes: "48x48" },
      { url: "/icon.svg", type: "image/svg+xml" },
    ],
    apple: "/apple-touch-icon.png",
  },
};

export const viewport: Viewport = {
  width: "device-width",
  initialScale: 1,
  maximumScale: 1,
  userScalable: false,
  viewportFit: "cover",
};

export default function RootLayout({ children }: { children: React.ReactNode }) {
  preloadInterLatin();
  return (
    <html lang="it" className="dark">
      <body>
        <TitleBar menu={<EngineMenu />} />
        {children}
        <Toaster />
        <ModelPreparationToast />
        <AutomationHooks />
      </body>
    </html>
  );
}
