// The identity the local index knows: its account key, the mail account,
// the founder's own addresses and the mailbox on this computer. Read at
// start and after every background pass; a failure is the empty identity.
import { useEffect, useRef, useState } from "react";
import { EVENTS, listenWhileMounted } from "../ipc/client";
import { indexIdentity, type LocalIdentity } from "../ipc/session";
import { EMPTY_IDENTITY, readIdentity } from "./rules";

export function useIdentityState(): LocalIdentity {
  const [identity, setIdentity] = useState<LocalIdentity>(EMPTY_IDENTITY);
  const generation = useRef(0);

  useEffect(() => {
    const read = () => {
      const g = ++generation.current;
      indexIdentity().then(
        (answer) => {
          if (g === generation.current) setIdentity(readIdentity(answer));
        },
        () => {
          if (g === generation.current) setIdentity(EMPTY_IDENTITY);
        },
      );
    };
    read();
    const stop = listenWhileMounted(EVENTS.passRan, read);
    return () => {
      generation.current++;
      stop();
    };
  }, []);

  return identity;
}
