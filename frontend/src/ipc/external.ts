// Outside pages open in the founder's default browser, never in the window.
import { invoke } from "./client";

/** The program opens only http and https addresses and says why it refused any other. */
export const openExternal = (url: string) => invoke<null>("open_external", { url });
