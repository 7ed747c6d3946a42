// Usage analytics with consent: the user's answer (kept in local storage), the events that are
// sent only once it is "granted", and the screen times.
import { clearQueuedEvents, trackEventCommand, type EventProps } from "@/bridge/analytics";
import { isInsideShell } from "@/bridge/shell";
import { listenerSet } from "@/runs/listener-set";

export type Consent = "granted" | "denied" | null;
export type ScreenName = "home" | "playing_area" | "analysis" | "editor" | "export";

export const CONSENT_KEY = "velmora.analyticsConsent";

/** The part of local storage the store uses. */
export interface ConsentStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

let storage: () => ConsentStorage | null = () => (typeof localStorage === "undefined" ? null : localStorage);
let consent: Consent | undefined; // unread until first asked
let appStartedSent = false;
const listeners = listenerSet();

function readStored(): Consent {
  try {
    const value = storage()?.getItem(CONSENT_KEY);
    return value === "granted" || value === "denied" ? value : null;
  } catch {
    return null; // unreadable storage: as if never answered
  }
}

/** True when the page runs inside the application shell. */
export function analyticsAvailable(): boolean {
  return isInsideShell();
}

export function getConsent(): Consent {
  if (consent === undefined) consent = readStored();
  return consent;
}

/** The consent of the pre-rendered page. */
export function getServerConsent(): Consent {
  return null;
}

export const subscribeConsent = listeners.subscribe;

/** Keeps and stores the answer; "granted" sends "app_started" (once per page), "denied" drops
 *  the events still waiting in the native client. */
export function setConsent(value: "granted" | "denied"): void {
  consent = value;
  try {
    storage()?.setItem(CONSENT_KEY, value);
  } catch {
    // a storage failure is ignored: the answer holds for this page
  }
  listeners.notify();
  if (value === "granted") sendAppStarted();
  else if (analyticsAvailable()) clearQueuedEvents().catch(() => {});
}

/** Sends an event when the consent is "granted" and analytics is available; the outcome is
 *  ignored. */
export function trackEvent(name: string, props?: EventProps): void {
  if (getConsent() !== "granted" || !analyticsAvailable()) return;
  trackEventCommand(name, props).catch(() => {});
}

/** "app_started", at most once per page. */
export function sendAppStarted(): void {
  if (appStartedSent || getConsent() !== "granted" || !analyticsAvailable()) return;
  appStartedSent = true;
  trackEvent("app_started");
}

/** The whole seconds spent on a screen; under one second nothing is sent. */
export function trackScreen(screen: ScreenName, seconds: number): void {
  const whole = Math.round(seconds);
  if (whole < 1) return;
  trackEvent("screen_viewed", { screen, seconds: whole });
}

/** Tests: a fresh store over another storage. */
export function resetConsentStoreForTests(store?: () => ConsentStorage | null): void {
  consent = undefined;
  appStartedSent = false;
  listeners.clear();
  if (store) storage = store;
}
