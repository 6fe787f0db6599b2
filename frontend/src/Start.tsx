// The first screen until the frame takes over: the backdrop of the local
// hour with the wordmark in its row.
import { Dayline } from "./backdrop/Dayline";
import { Wordmark } from "./components/Wordmark";

export function Start() {
  return (
    <Dayline>
      <div className="app">
        <div className="rail">
          <div className="id">
            <Wordmark />
          </div>
        </div>
      </div>
    </Dayline>
  );
}
