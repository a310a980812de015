// The bot's figures reach the page's console; the bot talks to the service that served the page,
// as the game's page does.
var Module = {
  arguments: [location.origin],
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
};
