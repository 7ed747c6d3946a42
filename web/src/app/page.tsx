import { ApplicationPage } from "@/projects/application-page";

export default function Page() {
  return <ApplicationPage />;
}
