"use client";
// The title bar's update button, shown once an update is ready.

import { DownloadIcon, Loader2Icon } from "lucide-react";
import * as React from "react";

import { getAppUpdateState, getServerAppUpdateState, installAppUpdate, isWorkRunning, startUpdateChecks, subscribeAppUpdate } from "@/frame/update-store";
import { Button } from "@/ui/button";
import { Dialog, DialogClose, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/ui/dialog";
import { toastError } from "@/ui/toaster";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "@/ui/tooltip";

function install(): void {
  installAppUpdate().catch(() => toastError("Aggiornamento non riuscito", "Riprova più tardi."));
}

/** The title bar's "Aggiorna" button: shown once an update is ready; asks first when an
 *  analysis or an export is running. Starts the update checks when first shown. */
export function UpdateButton() {
  const state = React.useSyncExternalStore(subscribeAppUpdate, getAppUpdateState, getServerAppUpdateState);
  const [confirming, setConfirming] = React.useState(false);
  React.useEffect(startUpdateChecks, []);

  if (state.status === "idle") return null;
  const installing = state.status === "installing";
  const press = () => {
    if (installing) return;
    if (isWorkRunning()) setConfirming(true);
    else install();
  };

  return (
    <>
      <TooltipProvider delay={300}>
        <Tooltip>
          <TooltipTrigger
            render={
              <Button
                data-slot="update-button"
                size="xs"
                className="bg-accent text-accent-foreground hover:bg-accent-soft"
                disabled={installing}
                onClick={press}
                onDoubleClick={(e) => e.stopPropagation()}
              />
            }
          >
            {installing ? <Loader2Icon className="animate-spin" /> : <DownloadIcon />}
            Aggiorna
          </TooltipTrigger>
          <TooltipContent side="bottom">Installa la versione {state.version}</TooltipContent>
        </Tooltip>
      </TooltipProvider>
      <Dialog open={confirming} onOpenChange={setConfirming}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Aggiornare adesso?</DialogTitle>
            <DialogDescription>
              Velmora si riavvierà sulla versione {state.version}. L&apos;analisi o l&apos;esportazione in corso verrà interrotta.
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <DialogClose render={<Button variant="outline" />}>Annulla</DialogClose>
            <Button
              onClick={() => {
                setConfirming(false);
                install();
              }}
            >
              Interrompi e aggiorna
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );
}
