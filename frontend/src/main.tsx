import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import "./index.css";
import { queryClient } from "./lib/query-client";
import { detectPlatform, installContextMenuRule } from "./lib/platform";
import { AppRoot } from "./app/app-root";

void detectPlatform();
installContextMenuRule();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <AppRoot />
    </QueryClientProvider>
  </StrictMode>,
);
