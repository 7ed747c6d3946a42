// The export's one route: the application page.
import { ApplicationPage } from "@/projects/application-page";

export default function Page() {
  return <ApplicationPage />;
}
