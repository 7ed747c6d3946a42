"use client";
// The question for consent to anonymous usage statistics.

import * as React from "react";

import { openUrl, PRIVACY_URL } from "@/bridge/analytics";
import { analyticsAvailable, getConsent, getServerConsent, sendAppStarted, setConsent, subscribeConsent } from "@/frame/consent-store";
import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/ui/dialog";

/** Asks once for consent to anonymous usage statistics; dismissing it hides it until the next
 *  start, with the question still open. */
export function AnalyticsConsentDialog() {
  const consent = React.useSyncExternalStore(subscribeConsent, getConsent, getServerConsent);
  const [available, setAvailable] = React.useState(false);
  const [dismissed, setDismissed] = React.useState(false);
  React.useEffect(() => {
    setAvailable(analyticsAvailable());
    sendAppStarted(); // sends only when consent was given at an earlier start
  }, []);

  const open = available && consent === null && !dismissed;
  return (
    <Dialog open={open} onOpenChange={(next) => !next && setDismissed(true)}>
      <DialogContent data-slot="analytics-consent">
        <DialogHeader>
          <DialogTitle>Aiutaci a migliorare Velmora</DialogTitle>
          <DialogDescription>
            Le statistiche d&apos;uso anonime ci aiutano a capire quali parti dell&apos;app usi di più e dove migliorarla. Ci dicono solo quando apri l&apos;app
            e quanto tempo resti in ogni schermata: mai i tuoi video, i nomi dei file o i progetti. Puoi cambiare idea quando vuoi dal menu del logo Velmora.{" "}
            <button type="button" className="cursor-pointer text-foreground underline underline-offset-3" onClick={() => openUrl(PRIVACY_URL).catch(() => {})}>
              Informativa privacy
            </button>
          </DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={() => setConsent("denied")}>
            No, grazie
          </Button>
          <Button onClick={() => setConsent("granted")}>Sì, voglio aiutare</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
