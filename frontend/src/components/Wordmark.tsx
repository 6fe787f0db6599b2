// The product's wordmark: one picture for the light grounds and one for the
// dark; the style sheet shows the one that suits the ground.
import light from "../assets/ovel-light.png";
import dark from "../assets/ovel-dark.png";

export function Wordmark() {
  return (
    <>
      <img className="wordmark wordmark-on-light" src={light} alt="Ovel" draggable={false} />
      <img className="wordmark wordmark-on-dark" src={dark} alt="" aria-hidden="true" draggable={false} />
    </>
  );
}
