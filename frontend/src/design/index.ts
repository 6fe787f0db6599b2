// The app's one style sheet, in cascade order.
import "./tokens.css";
import "./base.css";
import "./frame.css";
import "./controls.css";
import "./modal.css";
import "./mailread.css";
